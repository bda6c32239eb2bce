// Animation scripts: loader, interpreter, timed ops and the 128 slots with their frame walk.
#include "ostrel/graphics/anim_script.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ostrel/engine/context.h"
#include "ostrel/engine/ease.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"

namespace {

// Runs byte-coded scripts that move, turn, scale and recolour a graphic. AdvAnimLoad copies a
// script into a free slot, links it at gHead and writes the slot number to the graphic;
// AdvAnimStart lets it run, and AdvAnimStepAll then advances it each time it is called. Step has
// Exec interpret code up to a wait, pushing ops on the slot, and then OpStep plays those ops.
// Unfinished ops add to g->frame, finished ones add to g->anim, and FreeSlot either folds g->anim
// into g->base or discards it.
struct AnimSlot;

// A pending timed or blocking op.
struct AnimOp {
  int32_t opcode;
  int32_t curve;         // move ops: 2 decelerating, 1 accelerating, 4 sine, 0 linear
  uint32_t start;
  uint32_t t;            // duration (0 stored as 1); waits: 0xFFFFFFFF = for ever
  // Meaning depends on the opcode: moves keep the x, y, z change, op 20 the target x, y and the
  // step interval, ops 21 and 22 two start indices, two radii and then the change of each.
  int32_t v[9];
  float fd[3];           // move ops: float change
  // ax, ay is the position reached so far; c, s is the unit direction added at each step.
  float ax, ay, c, s;    // stepped move
  uint32_t last;
  AnimOp* next;
};

// One running script. Top-level slots live in gSlots and are linked through prev and next;
// children are heap blocks reachable only through their parent's children array, with their own
// copy of the code but the same graphic.
struct AnimSlot {
  int32_t used;
  // 1 (set by the loader): FreeSlot discards the accumulated g->anim. 0 (set by op 19): FreeSlot
  // folds it into g->base, so the graphic stays where the script left it.
  int32_t dropOffsets;
  int32_t state;         // 1 prologue, 2 running, 3 waiting, 4 loaded; 0 child before its first frame
  // Not owned. FreeSlot writes through it, so the graphic must still exist when its slot is freed.
  AdvGraphic* graphic;
  uint8_t* code;
  uint32_t size;
  uint32_t pc;
  AnimOp* ops;
  AnimSlot* children[8];
  AnimSlot* prev;
  AnimSlot* next;
  int32_t dead;          // stopped by an error: the walk frees it
};

AnimSlot gSlots[kAdvAnimSlots];
// Most recently loaded slot first.
AnimSlot* gHead = nullptr;

AdvScript* Script() {
  AdvTaskData* td = AdvGetTaskData();
  return td ? &td->context.script : nullptr;
}

// Any of the skip bits (ADV_SKIP_*) is set.
bool SkipAny(uint32_t bits) {
  AdvScript* s = Script();
  return s && AdvSkipAny(s, bits);
}

void Log(const char* fmt, const char* a) {
  AdvScript* s = Script();
  if (s) AdvLogError(s, fmt, a);
}

uint32_t Now() { return gKiv.KivtimeGetTime(); }

// Slot numbers are 1-based because 0 means "no animation" in dwAnimeNo; 0 therefore gives null
// without a log entry. The slot returned may be unused, so callers check that themselves.
AnimSlot* SlotOf(uint32_t n, const char* op) {
  if (n == 0) return nullptr;
  if (n > uint32_t(kAdvAnimSlots)) {
    AdvScript* s = Script();
    if (s) AdvLogError(s, "*** ERROR %s %d (1-128)", op, int32_t(n));
    return nullptr;
  }
  return &gSlots[n - 1];
}

// ---- op routines -----------------------------------------------------------------------------

float Linear(uint32_t u, uint32_t t) { return std::min(1.0f, float(u) / float(t)); }

// Fraction of the move done at time u. With u = 500 and t = 1000 the decelerating curve gives 1 -
// 0.301 * 0.8 = 0.76 and the accelerating one 0.301 * 0.55 = 0.17. Bits are tested in the order 2,
// 1, 4, so a value of 3 decelerates.
float MoveCurve(const AnimOp* op, uint32_t u) {
  const uint32_t t = op->t;
  // At u = 0 the logarithm is minus infinity; the min turns that into 1, so the move starts at 0.
  if (op->curve & 2) return 1.0f - std::min(1.0f, std::log10(float(u) / float(t)) * 80.0f * -0.01f);
  if (op->curve & 1) return std::min(1.0f, std::log10(float(t - u) / float(t)) * 55.0f * -0.01f);
  if (op->curve & 4) return AdvEase(3, u, t);
  return Linear(u, t);
}

// Position on the ellipse at fraction p: the radii and the table indices are each interpolated,
// then multiplied out. A start index of 0 with a change of 256 reads entry 128 for x at p = 0.5.
void CircleEnd(const AnimOp* op, float p, int32_t* ox, int32_t* oy) {
  auto k = [p](int32_t v) { return AdvTruncSat(float(v) * p); };
  // The mask wraps any index, negative ones included, into 0-511. The y axis reads 128 entries
  // further on, a quarter of that range.
  auto S = [](int64_t i) { return AdvSineTable[uint32_t(uint64_t(i)) & 511u]; };
  *ox = AdvTruncSat(float(AdvWrap(int64_t(op->v[2]) + k(op->v[6]))) * S(int64_t(op->v[0]) + k(op->v[4])));
  *oy = AdvTruncSat(float(AdvWrap(int64_t(op->v[3]) + k(op->v[7]))) * S(int64_t(op->v[1]) + k(op->v[5]) + 128));
}

// Keeps the integer and float versions of a position in step; the integer one wraps instead of
// overflowing.
void AddPos(int32_t* pi, float* pf, int32_t x, int32_t y, float fx, float fy) {
  pi[0] = AdvAddWrap(pi[0], x);
  pi[1] = AdvAddWrap(pi[1], y);
  pf[0] += fx;
  pf[1] += fy;
}

// One frame of an op: nonzero while it runs.
int OpStep(AnimSlot* slot, AnimOp* op) {
  AdvGraphic* g = slot->graphic;
  const uint32_t now = Now();
  // Unsigned subtraction keeps the elapsed time right when the clock wraps past zero. The clamp to
  // t makes u >= t the end test for the timed ops.
  const uint32_t u = std::min(op->t, now - op->start);
  switch (op->opcode) {
    case 1: case 8: case 254:
      if (op->t != 0xFFFFFFFFu && now - op->start >= op->t) {
        // Only marks the script runnable. Step has already passed its Exec call for this frame, so
        // the script resumes on the next one.
        slot->state = 2;
        return 0;
      }
      return 1;
    case 0: case 14: case 15: case 17: case 18: {
      const bool end = u >= op->t;
      const float f = end ? 1.0f : MoveCurve(op, u);
      AdvGraphicFrame& fr = g->frame;
      // The running value is worked out afresh from the total, so rounding does not build up. A
      // linear move of 200 over 1000 adds 50 to the frame at 250, and on the last call the full
      // 200 goes to g->anim.
      int32_t* pi = end ? g->anim.pos : fr.animPos;
      float* pf = end ? g->anim.fpos : fr.animFPos;
      for (int i = 0; i < 3; i++) {
        pi[i] = AdvAddWrap(pi[i], AdvTruncSat(float(op->v[i]) * f));
        pf[i] += op->fd[i] * f;
      }
      return end ? 0 : 1;
    }
    case 2: {
      const bool end = u >= op->t;
      // Scale operands are hundredths: 50 adds 0.5 to both axes.
      float v = end ? float(op->v[0]) / 100.0f : Linear(u, op->t) * float(op->v[0]) / 100.0f;
      float* sc = end ? g->anim.scale : g->frame.animScale;
      sc[0] += v;
      sc[1] += v;
      return end ? 0 : 1;
    }
    case 3: {
      if (u >= op->t) {
        g->anim.col[0] = int16_t(g->anim.col[0] + op->v[0]);
        return 0;
      }
      g->frame.animCol[0] = int16_t(g->frame.animCol[0] + AdvTruncSat(Linear(u, op->t) * float(op->v[0])));
      return 1;
    }
    case 4: {
      const bool end = u >= op->t;
      const float p = end ? 1.0f : Linear(u, op->t);
      int32_t* ri = end ? g->anim.rot : g->frame.animRot;
      float* rf = end ? g->anim.frot : g->frame.animFRot;
      for (int i = 0; i < 3; i++) {
        ri[i] = AdvAddWrap(ri[i], AdvTruncSat(float(op->v[i]) * p));
        rf[i] += float(op->v[i]) * p;
      }
      return end ? 0 : 1;
    }
    case 20: {
      // At most one step per call however late it comes, since last is set to now and not to last
      // plus the interval.
      if (now - op->last >= uint32_t(op->v[2])) {
        op->ax += op->c;
        op->ay += op->s;
        op->last = now;
        // The rounded position is compared with the target. For target (3, 4) the direction is
        // (0.6, 0.8): after four steps 2.4 rounds to 2, and after five (3.0, 4.0) matches. The
        // exact target is then committed, not the float sum.
        if (AdvTruncSat(op->ax + 0.5f) == op->v[0] && AdvTruncSat(op->ay + 0.5f) == op->v[1]) {
          AddPos(g->anim.pos, g->anim.fpos, op->v[0], op->v[1], float(op->v[0]), float(op->v[1]));
          slot->state = 2;  // the script goes on after the move, as after a wait
          return 0;
        }
      }
      AddPos(g->frame.animPos, g->frame.animFPos, AdvTruncSat(op->ax), AdvTruncSat(op->ay), op->ax, op->ay);
      return 1;
    }
    case 21: case 22: {
      const bool end = u >= op->t;
      int32_t x, y;
      CircleEnd(op, end ? 1.0f : Linear(u, op->t), &x, &y);
      // Op 21 keeps its end position in g->anim. Op 22 shows it for this frame only, so the
      // graphic is not left displaced once the op is gone.
      if (end && op->opcode == 21) {
        AddPos(g->anim.pos, g->anim.fpos, x, y, float(x), float(y));
      } else {
        AddPos(g->frame.animPos, g->frame.animFPos, x, y, float(x), float(y));
      }
      return end ? 0 : 1;
    }
    default: return 0;
  }
}

// Completes an op at once.
void OpFinish(AnimSlot* slot, AnimOp* op) {
  AdvGraphic* g = slot->graphic;
  switch (op->opcode) {
    case 0: case 14: case 15: case 17: case 18:
      AddPos(g->anim.pos, g->anim.fpos, op->v[0], op->v[1], op->fd[0], op->fd[1]);
      break;
    case 2:
      g->anim.scale[0] += float(op->v[0]) / 100.0f;
      g->anim.scale[1] += float(op->v[0]) / 100.0f;
      break;
    case 3:
      g->anim.col[0] = int16_t(g->anim.col[0] + op->v[0]);
      g->frame.animCol[0] = 0;
      break;
    case 4:
      for (int i = 0; i < 3; i++) {
        g->anim.rot[i] = AdvAddWrap(g->anim.rot[i], op->v[i]);
        g->anim.frot[i] += float(op->v[i]);
      }
      break;
    // The progress in ax, ay was only ever added to the frame, so the whole distance is due here.
    case 20:
      AddPos(g->anim.pos, g->anim.fpos, op->v[0], op->v[1], float(op->v[0]), float(op->v[1]));
      break;
    case 21: case 22: {
      int32_t x, y;
      CircleEnd(op, 1.0f, &x, &y);
      AddPos(g->anim.pos, g->anim.fpos, x, y, float(x), float(y));
      break;
    }
    default: break;  // waits
  }
}

// Applies the full remaining effect of each op to g->anim. It leaves slot->state alone, so a
// caller that ends a wait this way must set the state itself.
void FinishOps(AnimSlot* slot) {
  while (AnimOp* op = slot->ops) {
    slot->ops = op->next;
    OpFinish(slot, op);
    std::free(op);
  }
}

// Frees the ops without applying them; whatever they had shown so far is not kept.
void DropOps(AnimSlot* slot) {
  while (AnimOp* op = slot->ops) {
    slot->ops = op->next;
    std::free(op);
  }
}

// ---- interpreter -------------------------------------------------------------------------------

// The code area: the file less its 12-byte trailer.
uint32_t CodeEnd(const AnimSlot* slot) { return slot->size - 12u; }

// Little-endian, read byte by byte because operands follow a one-byte opcode and are usually
// unaligned.
uint32_t U32At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The code offset of label n, or false when the label or its target lies outside the code.
bool Label(const AnimSlot* slot, int32_t n, uint32_t* out) {
  if (n < 1) return false;
  // Labels are 4-byte offsets stored backwards from the end of the code: with a code end of 100,
  // label 1 is read at 96 and label 2 at 92. The 64-bit product keeps a large n from wrapping past
  // the range check.
  const uint64_t at = uint64_t(4) * uint32_t(n);
  if (at > CodeEnd(slot)) return false;
  const uint32_t target = U32At(slot->code + (CodeEnd(slot) - at));
  if (target >= CodeEnd(slot)) return false;
  *out = target;
  return true;
}

// Number of 4-byte operands after the opcode byte, or -1 for an unknown opcode. Exec uses it to
// find the next instruction, so a wrong count would misread all that follows: op 17 takes 1 + 5 *
// 4 = 21 bytes.
int OperandCount(uint8_t opcode) {
  switch (opcode) {
    case 0: case 4: case 14: case 15: case 18: return 4;
    case 1: case 10: case 254: return 1;
    case 2: case 3: case 8: case 11: case 12: return 2;
    case 7: case 20: return 3;
    case 13: return 4;
    case 17: return 5;
    case 21: case 22: return 9;
    case 19: case 251: case 252: case 253: return 0;
    default: return -1;
  }
}

// Puts the op at the front of the list, so the newest is stepped first. Fields not set here start
// at zero; v may be null when n is 0.
AnimOp* PushOp(AnimSlot* slot, int32_t opcode, const int32_t* v, int n) {
  AnimOp* op = static_cast<AnimOp*>(std::calloc(1, sizeof(AnimOp)));
  if (!op) return nullptr;
  op->opcode = opcode;
  op->start = Now();
  op->last = op->start;
  for (int i = 0; i < n && i < 9; i++) op->v[i] = v[i];
  op->next = slot->ops;
  slot->ops = op;
  return op;
}

AnimOp* PushTimed(AnimSlot* slot, int32_t opcode, const int32_t* v, int n, int32_t t) {
  AnimOp* op = PushOp(slot, opcode, v, n);
  // A duration of 0 becomes 1 because the curves divide by t.
  if (op) op->t = t == 0 ? 1u : uint32_t(t);
  return op;
}

// Blocks the script: Exec returns once the state is 3, and OpStep puts it back to 2 when t has
// passed. Ops already pushed keep playing meanwhile.
void Wait(AnimSlot* slot, int32_t opcode, uint32_t t) {
  AnimOp* op = PushOp(slot, opcode, nullptr, 0);
  if (op) op->t = t;
  slot->state = 3;
}

// The child gets its own copy of the code, so FreeChild can free it without regard to the parent.
// It does not enter gSlots or the gHead list.
AnimSlot* NewChild(const AnimSlot* parent, uint32_t pc) {
  AnimSlot* c = static_cast<AnimSlot*>(std::calloc(1, sizeof(AnimSlot)));
  if (!c) return nullptr;
  c->code = static_cast<uint8_t*>(std::malloc(parent->size));
  if (!c->code) {
    std::free(c);
    return nullptr;
  }
  std::memcpy(c->code, parent->code, parent->size);
  c->used = 1;
  c->size = parent->size;
  c->graphic = parent->graphic;
  c->pc = pc;
  c->state = 0;
  return c;
}

// Frees the child and its descendants. With finish set, pending ops are first applied to the
// shared graphic; otherwise they are dropped.
void FreeChild(AnimSlot* c, bool finish) {
  if (!c) return;
  for (AnimSlot*& cc : c->children) {
    FreeChild(cc, finish);
    cc = nullptr;
  }
  if (finish) {
    FinishOps(c);
  } else {
    DropOps(c);
  }
  std::free(c->code);
  std::free(c);
}

// Returns 0 so that Exec can return its result directly. The slot is only marked dead, not freed,
// since callers up the stack still use it.
int Invalid(AnimSlot* slot, const char* what, uint32_t at) {
  AdvScript* s = Script();
  if (s) AdvLogError(s, "animation script error : %s at %u", what, at);
  slot->dead = 1;
  return 0;
}

// Runs the script until it waits. 0 on an error (the slot is dead).
int Exec(AnimSlot* slot) {
  if (slot->dead) return 0;
  if (!slot->graphic || !slot->code) return Invalid(slot, "no code", 0);
  for (int count = 0;; count++) {
    // Stops a loop that contains no wait from hanging the frame. The count starts anew with each
    // call.
    if (count >= kAdvAnimInstructionCap) return Invalid(slot, "no wait within the instruction limit", slot->pc);
    const uint32_t at = slot->pc;
    const uint32_t end = CodeEnd(slot);
    if (at >= end) return Invalid(slot, "past the end of the code", at);
    const uint8_t opcode = slot->code[at];
    const int n = OperandCount(opcode);
    if (n < 0) return Invalid(slot, "invalid opcode", at);
    // Summed in 64 bits so that the check cannot wrap; it must come before the operands are read.
    if (uint64_t(at) + 1 + uint64_t(4) * uint32_t(n) > end) return Invalid(slot, "operands past the end of the code", at);
    int32_t v[9] = {};
    for (int i = 0; i < n; i++) v[i] = int32_t(U32At(slot->code + at + 1 + 4 * i));
    // Set before the switch so that a jump can overwrite it; error messages therefore use at, not
    // pc.
    slot->pc = at + 1 + 4u * uint32_t(n);
    AdvGraphic* g = slot->graphic;
    switch (opcode) {
      case 0: case 14: case 15: case 18: {
        // Pushed as op 0 and then given its real opcode; these four differ only in the curve.
        AnimOp* op = PushTimed(slot, 0, v, 3, v[3]);
        if (op) {
          op->opcode = opcode;
          op->curve = opcode == 15 ? 2 : opcode == 14 ? 1 : opcode == 18 ? 4 : 0;
          for (int i = 0; i < 3; i++) op->fd[i] = float(v[i]);
        }
        break;
      }
      case 17: {
        int32_t d[3];
        float fd[3];
        for (int i = 0; i < 3; i++) {
          // Op 17 takes an absolute target and stores the distance from the base position plus
          // offset. With target 300, base 100 and offset 50 the move is 150. Motion still held in
          // g->anim is not counted.
          d[i] = AdvWrap(int64_t(v[1 + i]) - g->base.pos[i] - g->base.off[i]);
          fd[i] = float(v[1 + i]) - (g->base.fpos[i] + g->base.foff[i]);
        }
        AnimOp* op = PushTimed(slot, 17, d, 3, v[4]);
        if (op) {
          op->curve = v[0];
          for (int i = 0; i < 3; i++) op->fd[i] = fd[i];
        }
        break;
      }
      case 1: case 254: Wait(slot, opcode, uint32_t(v[0])); break;
      case 2: PushTimed(slot, 2, v, 1, v[1]); break;
      case 3: PushTimed(slot, 3, v, 1, v[1]); break;
      case 4: PushTimed(slot, 4, v, 3, v[3]); break;
      case 7:
        for (int i = 0; i < 3; i++) {
          g->anim.pos[i] = AdvAddWrap(g->anim.pos[i], v[i]);
          g->anim.fpos[i] += float(v[i]);
        }
        break;
      case 8: {
        // The upper bound is exclusive: operands 100 and 300 wait 100 to 299. Equal operands would
        // make the modulo divide by zero, so they give a fixed wait.
        const uint32_t lo = uint32_t(v[0]), range = uint32_t(v[1]) - lo;
        Wait(slot, 8, range == 0 ? lo : lo + uint32_t(gKiv.KivRandom()) % range);
        break;
      }
      case 10: {
        uint32_t to;
        if (!Label(slot, v[0], &to)) return Invalid(slot, "label out of range", at);
        slot->pc = to;
        break;
      }
      case 11: {
        uint32_t to;
        if (v[0] < 0 || v[0] > 7) return Invalid(slot, "child number out of range", at);
        if (!Label(slot, v[1], &to)) return Invalid(slot, "label out of range", at);
        // The replacement is built before the old child is freed, so a failed allocation leaves
        // the old one running. The old child's pending ops are dropped.
        AnimSlot* c = NewChild(slot, to);
        if (c) {
          FreeChild(slot->children[v[0]], false);
          slot->children[v[0]] = c;
        }
        break;
      }
      case 12:
        if (g->hSprite) gKiv.KivSpriteRectSetPos(g->hSprite, v[0], v[1]);
        break;
      case 13:
        if (g->hSprite) {
          // Operands are left, top, width and height; the rectangle wants right and bottom.
          KivRect r{v[0], v[1], AdvWrap(int64_t(v[0]) + v[2]), AdvWrap(int64_t(v[1]) + v[3])};
          gKiv.KivSpriteSetRect(g->hSprite, &r);
        }
        break;
      case 19: slot->dropOffsets = 0; break;
      case 20: {
        AnimOp* op = PushOp(slot, 20, v, 3);
        if (op) {
          float th = std::atan2(float(v[1]), float(v[0]));
          op->c = std::cos(th);
          op->s = std::sin(th);
        }
        // Blocks the script like a wait; OpStep sets the state back to 2 when the target is
        // reached.
        slot->state = 3;
        break;
      }
      case 21: case 22: PushTimed(slot, opcode, v, 8, v[8]); break;
      case 253:
        // Ends the prologue with pc on the next instruction, ready for the main part. In any other
        // state the opcode does nothing.
        if (slot->state == 1) {
          slot->state = 2;
          return 1;
        }
        break;
      default: break;  // 251, 252
    }
    // While a scene is skipped, a wait is ended on the spot and all pending ops jump to their
    // final values. A script that loops for ever would then never stop, so each jump ends the run
    // for this call.
    if (SkipAny(ADV_SKIP_SCENE)) {
      if (slot->state == 3) {
        FinishOps(slot);
        slot->state = 2;
      } else if (opcode == 10) {
        return 1;
      }
    }
    if (slot->state == 3) return 1;
  }
}

// One frame of a slot: 0 when it must be freed.
int Step(AnimSlot* slot) {
  if (!slot->used || slot->dead) return 0;
  // Loaded but not started: the slot stays alive, and ops pushed by its prologue do not advance.
  if (slot->state == 4) return 1;
  if (slot->state == 0 || slot->state == 1 || slot->state == 2) {
    // The script runs before the ops, so an op pushed now gets its first step in the same frame.
    if (!Exec(slot)) return 0;
  }
  AnimOp** link = &slot->ops;
  // link points at the pointer that leads to the current op, so the first op is removed the same
  // way as any other.
  while (AnimOp* op = *link) {
    if (OpStep(slot, op)) {
      link = &op->next;
    } else {
      *link = op->next;
      std::free(op);
    }
  }
  return 1;
}

void Unlink(AnimSlot* slot) {
  if (slot->prev) slot->prev->next = slot->next;
  if (slot->next) slot->next->prev = slot->prev;
  if (gHead == slot) gHead = slot->next;
  slot->prev = slot->next = nullptr;
}

// Adds a signed delta to one byte of the colour without spilling into its neighbours: 128 + 200
// stops at 255 and 128 - 200 at 0.
void Clamp255(uint32_t* colour, int shift, int32_t delta) {
  int32_t v = int32_t((*colour >> shift) & 0xFFu) + delta;
  v = std::clamp(v, 0, 255);
  *colour = (*colour & ~(0xFFu << shift)) | (uint32_t(v) << shift);
}

// Is g the source of a linked child op of one of the layers 0-63?
bool LinkedSource(const AdvGraphic* g) {
  AdvTaskData* td = AdvGetTaskData();
  if (!td) return false;
  const AdvContext& ctx = td->context;
  for (int n = 0; n < kAdvSceneLayers; n++) {
    const AdvLayer& l = ctx.layers[n];
    if (!(l.flags & kAdvLayerChildren)) continue;
    for (const AdvLayerChildOp& c : l.child) {
      if (!(c.w[0] & kAdvChildLink)) continue;
      // The link names its source by layer number, which is range-checked before it indexes the
      // layers.
      if (c.w[1] >= 0 && c.w[1] < kAdvLayerCount && ctx.layers[c.w[1]].lpImage == g) return true;
    }
  }
  return false;
}

// Order matters: children and pending ops are finished first, so that their results are in g->anim
// before it is folded or discarded. A slot not in use is left alone, so freeing twice does no
// harm.
void FreeSlot(AnimSlot* slot) {
  if (!slot->used) return;
  for (AnimSlot*& c : slot->children) {
    FreeChild(c, true);
    c = nullptr;
  }
  FinishOps(slot);
  std::free(slot->code);
  slot->code = nullptr;
  if (AdvGraphic* g = slot->graphic) {
    g->dwAnimeNo = 0;
    AdvGraphicFrame& f = g->frame;
    std::memset(f.animPos, 0, sizeof f.animPos);
    std::memset(f.animRot, 0, sizeof f.animRot);
    std::memset(f.animScale, 0, sizeof f.animScale);
    f.animCol[0] = 0;
    std::memset(f.animFPos, 0, sizeof f.animFPos);
    std::memset(f.animFRot, 0, sizeof f.animFRot);
    if (slot->dropOffsets == 0) {
      AdvGraphicBase& b = g->base;
      const AdvGraphicDelta& a = g->anim;
      for (int i = 0; i < 3; i++) {
        b.off[i] = AdvAddWrap(b.off[i], a.pos[i]);
        b.foff[i] += a.fpos[i];
        b.rot2[i] = AdvAddWrap(b.rot2[i], a.rot[i]);
        b.frot2[i] += a.frot[i];
      }
      b.scale2[0] += a.scale[0];
      b.scale2[1] += a.scale[1];
      // A linked source keeps the colour change as signed deltas. Otherwise it is clamped into the
      // four colour bytes, col[0] going to the top one, and the deltas are cleared.
      if (LinkedSource(g)) {
        for (int i = 0; i < 4; i++) b.delta[i] = int16_t(b.delta[i] + a.col[i]);
      } else {
        Clamp255(&b.colour, 24, a.col[0]);
        Clamp255(&b.colour, 16, a.col[1]);
        Clamp255(&b.colour, 8, a.col[2]);
        Clamp255(&b.colour, 0, a.col[3]);
        std::memset(b.delta, 0, sizeof b.delta);
      }
    }
    std::memset(&g->anim, 0, sizeof g->anim);
  }
  // Must precede the memset, which wipes the list pointers and also marks the slot free.
  Unlink(slot);
  std::memset(static_cast<void*>(slot), 0, sizeof *slot);
}

// False only when the file cannot be opened. A read that stops early still returns true, with
// shortRead set and the rest of the buffer zero.
bool ReadFile(const std::string& name, std::string* out, bool* shortRead) {
  KivFileRegion region{};
  KivFileHandle h = gKiv.KivFileCreate(name.c_str(), &region);
  if (h == KIV_INVALID_HANDLE) return false;
  out->resize(region.size);
  size_t got = 0;
  while (got < region.size) {
    // read may deliver less than asked for, hence the loop; 0 or an error ends it.
    ssize_t k = ::read(h, out->data() + got, region.size - got);
    if (k <= 0) break;
    got += size_t(k);
  }
  gKiv.KivFileClose(h);
  *shortRead = got < region.size;
  return true;
}

}  // namespace

// Returns 1 for an image of invalid size or a prologue error too, so the return value does not
// prove that an animation is running. dwAnimeNo is 0 when no slot was kept.
int AdvAnimLoadImage(const char* name, const uint8_t* data, size_t size, AdvGraphic* g) {
  if (!g) return 0;
  g->dwAnimeNo = 0;
  AnimSlot* slot = nullptr;
  uint32_t number = 0;
  for (int i = 0; i < kAdvAnimSlots; i++) {
    if (!gSlots[i].used) {
      slot = &gSlots[i];
      number = uint32_t(i + 1);
      break;
    }
  }
  if (!slot) {
    Log("[%s] animation slots are all in use", name);
    return 0;
  }
  if (size < 12 || size > 0x7FFFFFFFu) {
    Log("Read Error [%s]", name);
    return 1;
  }
  std::memset(static_cast<void*>(slot), 0, sizeof *slot);
  slot->code = static_cast<uint8_t*>(std::malloc(size));
  if (!slot->code) {
    Log(SJIS("[%s] の読み込みに失敗。-1"), name);
    return 0;
  }
  std::memcpy(slot->code, data, size);
  slot->used = 1;
  slot->dropOffsets = 1;
  slot->graphic = g;
  slot->size = uint32_t(size);
  slot->state = 2;
  slot->next = gHead;
  if (gHead) gHead->prev = slot;
  gHead = slot;
  // The last four bytes of the trailer hold the entry offset. It is checked before use below and
  // again in Exec.
  slot->pc = U32At(slot->code + size - 4);
  g->dwAnimeNo = number;
  // Opcode 252 at the entry marks a prologue, which runs during loading so that its effects are in
  // place before the start.
  if (slot->pc < CodeEnd(slot) && slot->code[slot->pc] == 252) {
    slot->state = 1;
    Exec(slot);
  }
  // While fast skipping, the main part starts at once; otherwise the slot waits in state 4 for
  // AdvAnimStart. A slot killed by its prologue stays linked until the frame walk frees it.
  if (!slot->dead && SkipAny(ADV_SKIP_FAST)) {
    if (!Exec(slot)) FreeSlot(slot);
  } else if (!slot->dead) {
    slot->state = 4;
  }
  return 1;
}

int AdvAnimLoad(const char* name32, AdvGraphic* g) {
  // The name field may fill all 32 bytes with no terminator, so its length is bounded.
  std::string name(name32, strnlen(name32, 32));
  name += ".ani";
  std::string bytes;
  bool shortRead = false;
  if (!ReadFile(name, &bytes, &shortRead)) {
    Log(SJIS("[%s] の読み込みに失敗"), name.c_str());
    if (g) g->dwAnimeNo = 0;
    return 0;
  }
  if (shortRead) {
    Log("Read Error [%s]", name.c_str());
    if (g) g->dwAnimeNo = 0;
    return 1;
  }
  return AdvAnimLoadImage(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), g);
}

void AdvAnimStart(uint32_t n) {
  AnimSlot* slot = SlotOf(n, "AdvAnimStart");
  if (!slot || !slot->used || slot->state != 4) return;
  slot->state = 2;
  Exec(slot);  // an error leaves the slot dead; the frame walk frees it
}

// Keeps the accumulated offsets if the script ran op 19; AdvAnimFinish discards them in either
// case.
void AdvAnimUnload(uint32_t n) {
  AnimSlot* slot = SlotOf(n, "AdvAnimUnload");
  if (slot) FreeSlot(slot);
}

void AdvAnimFinish(uint32_t n) {
  AnimSlot* slot = SlotOf(n, "AdvAnimFinish");
  if (!slot || !slot->used) return;
  slot->dropOffsets = 1;
  FreeSlot(slot);
}

// 0 stands for no slot or an unused one; otherwise the state as listed in AnimSlot.
int32_t AdvAnimGetStatus(uint32_t n) {
  AnimSlot* slot = SlotOf(n, "AdvAnimGetStatus");
  return slot && slot->used ? slot->state : 0;
}

int32_t IsAnim(uint32_t n) {
  AnimSlot* slot = SlotOf(n, "IsAnim");
  return slot ? slot->used : 0;
}

// Counts the slot's own ops, not those of its children.
int AdvAnimOpCountForTests(uint32_t n) {
  if (n == 0 || n > uint32_t(kAdvAnimSlots)) return 0;
  int k = 0;
  for (AnimOp* op = gSlots[n - 1].ops; op; op = op->next) k++;
  return k;
}

void AdvAnimSlotFree(uint32_t n) {
  if (n == 0 || n > uint32_t(kAdvAnimSlots)) return;
  FreeSlot(&gSlots[n - 1]);
}

void AdvAnimStepAll(AdvContext*) {
  AdvHookNote("AdvAnimStepAll");
  AnimSlot* slot = gHead;
  while (slot) {
    // Saved first, because FreeSlot clears the slot and its links.
    AnimSlot* next = slot->next;
    for (AnimSlot*& c : slot->children) {
      // Children step before their parent, so a child started by the parent in this walk first
      // runs on the next one. A failed child loses its pending ops and does not stop the parent.
      if (c && !Step(c)) {
        FreeChild(c, false);
        c = nullptr;
      }
    }
    if (!Step(slot)) FreeSlot(slot);
    slot = next;
  }
}

void AdvAnimUnloadAll(AdvContext*) {
  AdvHookNote("AdvAnimUnloadAll");
  for (AnimSlot& slot : gSlots) FreeSlot(&slot);
  gHead = nullptr;
}

void AdvAnimSlotsClear(AdvContext* ctx) {
  AdvHookNote("AdvAnimSlotsClear");
  for (AnimSlot& slot : gSlots) FreeSlot(&slot);
  gHead = nullptr;
  (void)ctx;
}
