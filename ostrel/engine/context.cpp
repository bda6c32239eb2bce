// Process-wide engine statics.
#include "ostrel/engine/context.h"

#include <atomic>


namespace {
// Publishes one task-data pointer by release store and acquire load, so readers see the block's
// earlier writes.
std::atomic<AdvTaskData*> gTaskData{nullptr};
}

AdvTaskData* AdvGetTaskData() { return gTaskData.load(std::memory_order_acquire); }
void AdvSetTaskData(AdvTaskData* data) { gTaskData.store(data, std::memory_order_release); }
