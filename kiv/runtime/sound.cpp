// Sound channels (stub bodies; filled in by the following commits).
#include "kiv_sound.h"
#include "kiv/runtime/sound_internal.h"

#include <cmath>

int KivSoundInit(void) { return 1; }
void KivSoundUninit(void) {}
void KivSoundFramePump(void) {}
int KivVolumeToDb(int a) {
  if (a <= 0) return -10000;
  return static_cast<int>(2000.0 * std::log10(static_cast<double>(static_cast<float>(a) / 10000.0f)));
}
void KivSoundSetTimeSourceForTest(uint32_t (*)(void)) {}

uint32_t KivSoundLoad(const char*, int, const KivSoundLoop*) { return 0; }
uint32_t KivSoundLoadEx(const char*, int, const KivSoundLoop*, float) { return 0; }
uint32_t KivSoundLoadSetReserved(const char*, int) { return 0; }
uint32_t KivSoundLoadVerEpeg(const char*) { return 0; }
uint32_t KivSoundCopy(uint32_t, int) { return 0; }
int KivSoundPlay(uint32_t, int) { return 0; }
int KivSoundPlayFade(uint32_t, int, int) { return 0; }
int KivSoundStop(uint32_t) { return 0; }
int KivSoundStopFade(uint32_t, int) { return 0; }
int KivSoundPause(uint32_t, int, int) { return 0; }
int KivSoundRelease(uint32_t) { return 0; }
int KivSoundReleaseEx(int) { return 0; }
int KivSoundSetVolume(int, int) { return 0; }
int KivSoundGetVolume(int*, int) { return -1; }
int KivSoundSetPrimaryVolume(int) { return 1; }
int KivSoundGetPrimaryVolume(void) { return 10000; }
int KivSoundSetVolumeChannel(uint32_t, int) { return 0; }
int KivSoundGetVolumeChannel(uint32_t) { return -1; }
int KivSoundSetPanChannel(uint32_t, int) { return 0; }
int KivSoundSetFreq(uint32_t, int) { return 0; }
int KivSoundSetFraquencyChannel(uint32_t, int) { return 0; }
int KivSoundGetFreq(uint32_t) { return -1; }
int KivSoundSetStartEnd(uint32_t, int, int) { return 0; }
int KivSoundSetVolumeRatio(uint32_t, float) { return 0; }
int KivSoundSetReserved(int, uint32_t, int) { return 0; }
int KivSoundGetState(uint32_t) { return 0; }
int KivSoundPlayIs(uint32_t) { return 0; }
int KivSoundGetChannelCount(int) { return 0; }
int KivSoundGetStatus(int) { return -1; }
int KivSoundGetNowChannel(void) { return -1; }
int KivSoundGetParam(int, int) { return 0; }
int KivSoundGetParamByType(int, int, int) { return 0; }
int KivGetSoundBufferFormat(uint32_t, void*) { return 0; }
int KivSoundGetPlayCursorToBuffer(uint32_t, void*, int) { return 0; }
float KivSetVoiceSpeed(float) { return 0.0f; }
float KivGetVoiceSpeed(void) { return 0.0f; }
