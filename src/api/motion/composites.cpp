// The motion composites: a profile and a move, feed or homing run in one call. Each sends
// its commands one after the other, skips the values left out (null pointers), and stops
// at the first command the drive does not acknowledge; that command's failure is what
// the last-error record then holds. Moves and feeds always use their plain forms.
#include "api/guarded.h"
#include "base/text.h"
#include "library/exchange.h"
#include "nolvik.h"

using nolvik::ExecuteGuarded;
using nolvik::Format;

namespace {

// The three optional homing values of each kind, index 1 to 3.
struct HomingSet {
  // Slot 0 holds the value for homing index 1, slot 2 the one for index 3. The pointers stay the
  // caller's, and null means left out.
  const double* velocity[3];
  const double* acceleration[3];
  const double* deceleration[3];
};

// Goes kind by kind, then index by index: all velocities, then accelerations, then decelerations.
// With only velocity2 and deceleration1 given it calls WriteHomingVelocity with index 2, then
// WriteHomingDeceleration with index 1. After a failure the values already sent are not taken
// back.
int SendHomingSet(uint16_t node, const HomingSet& set) {
  using Write = int32_t (*)(uint16_t, int32_t, double);
  // Pairs each export with its three pointers, so one loop serves all nine values; the arrays are
  // referred to, not copied, and set must outlive this table.
  const struct {
    Write write;
    const double* const* values;
  } kinds[] = {{WriteHomingVelocity, set.velocity},
               {WriteHomingAcceleration, set.acceleration},
               {WriteHomingDeceleration, set.deceleration}};
  for (const auto& kind : kinds) {
    for (int32_t i = 0; i < 3; ++i) {
      // The null test has to come before the dereference; i + 1 turns the array slot into the
      // homing index 1 to 3.
      if (kind.values[i] && !kind.write(node, i + 1, *kind.values[i])) return 0;
    }
  }
  return 1;
}

// The distance and change distance that several moves set first, each only when given.
int SendDistances(uint16_t node, const int32_t* distance, const int32_t* change_distance) {
  if (distance && !WriteDistanceOrPosition(node, *distance)) return 0;
  // FeedtoSensorWithMaskDistance passes its mask distance through this parameter, so a change to
  // the command used here affects that feed too.
  if (change_distance && !WriteChangeDistance(node, *change_distance)) return 0;
  return 1;
}

}  // namespace

int32_t DriveEnable(uint16_t node, int32_t flag) {
  return nolvik::Guarded(
      0, [&]() -> int32_t { return flag ? WriteMotorEnable(node) : WriteMotorDisable(node); });
}

// Three decimals go out: 12.3456 is sent as VE12.346. With all three pointers null nothing is sent
// and the result is 1, so a caller's move goes ahead without new values. When AC fails, VE has
// already been sent and is not taken back.
int32_t SetP2PProfile(uint16_t node, const double* velocity, const double* acceleration,
                      const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (velocity && !ExecuteGuarded(nolvik::Exchange(), node, Format("VE%.3f", *velocity)))
      return 0;
    if (acceleration && !ExecuteGuarded(nolvik::Exchange(), node, Format("AC%.3f", *acceleration)))
      return 0;
    if (deceleration && !ExecuteGuarded(nolvik::Exchange(), node, Format("DE%.3f", *deceleration)))
      return 0;
    return 1;
  });
}

int32_t SetJogProfile(uint16_t node, const double* speed, const double* acceleration,
                      const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // Unlike in SetP2PProfile, the speed goes last, so a refused acceleration or deceleration
    // means that JS is not sent.
    if (acceleration && !ExecuteGuarded(nolvik::Exchange(), node, Format("JA%.3f", *acceleration)))
      return 0;
    if (deceleration && !ExecuteGuarded(nolvik::Exchange(), node, Format("JL%.3f", *deceleration)))
      return 0;
    if (speed && !ExecuteGuarded(nolvik::Exchange(), node, Format("JS%.3f", *speed))) return 0;
    return 1;
  });
}

int32_t RelMove(uint16_t node, int32_t distance, const double* velocity, const double* acceleration,
                const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // The profile goes first: a 0 here returns before the command that starts the move.
    // SetP2PProfile has its own Guarded, so an exception inside it arrives as a plain 0.
    if (!SetP2PProfile(node, velocity, acceleration, deceleration)) return 0;
    // The export takes a pointer; distance is this function's own copy and lives until the call
    // returns. It is required, so unlike the profile values it is always passed on.
    return WriteFeedtoLength(node, &distance);
  });
}

int32_t AbsMove(uint16_t node, int32_t position, const double* velocity, const double* acceleration,
                const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!SetP2PProfile(node, velocity, acceleration, deceleration)) return 0;
    return WriteFeedtoPosition(node, &position);
  });
}

int32_t FeedtoSensor(uint16_t node, const int32_t* distance, uint8_t input, char condition,
                     const double* velocity, const double* acceleration,
                     const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!SetP2PProfile(node, velocity, acceleration, deceleration)) return 0;
    // A null distance only skips this command; the feed below is still sent.
    if (distance && !WriteDistanceOrPosition(node, *distance)) return 0;
    return WriteFeedtoSensor(node, input, condition, 0);
  });
}

int32_t P2PMoveWithVelocityChange(uint16_t node, const int32_t* distance,
                                  const int32_t* change_distance, const uint8_t* input,
                                  const char* condition, const double* velocity,
                                  const double* changed_velocity, const double* acceleration,
                                  const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!SendDistances(node, distance, change_distance)) return 0;
    if (!SetP2PProfile(node, velocity, acceleration, deceleration)) return 0;
    // Last value before the feed: if it fails, any distances and profile values given have been
    // sent, but the feed command is not.
    if (changed_velocity && !WriteVelocityChange(node, *changed_velocity)) return 0;
    return WriteFeedtoLengthwithSpeedChange(node, input, condition, 0);
  });
}

int32_t P2PMoveAndSetOutput(uint16_t node, const int32_t* distance, const int32_t* change_distance,
                            uint8_t output, char condition, const double* velocity,
                            const double* acceleration, const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // Distances go before the profile here, so a refused distance leaves the profile values
    // unsent.
    if (!SendDistances(node, distance, change_distance)) return 0;
    if (!SetP2PProfile(node, velocity, acceleration, deceleration)) return 0;
    return WriteFeedtoLengthandSetOutput(node, output, condition, 0);
  });
}

int32_t FeedtoDoubleSensor(uint16_t node, uint8_t input1, char condition1, uint8_t input2,
                           char condition2, const double* velocity, const double* acceleration,
                           const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!SetP2PProfile(node, velocity, acceleration, deceleration)) return 0;
    return WriteFeedtoDoubleSensor(node, input1, condition1, input2, condition2);
  });
}

int32_t FeedtoSensorWithMaskDistance(uint16_t node, const int32_t* distance,
                                     const int32_t* mask_distance, uint8_t input, char condition,
                                     const double* velocity, const double* acceleration,
                                     const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!SetP2PProfile(node, velocity, acceleration, deceleration)) return 0;
    // Here the profile goes before the distances, the reverse of P2PMoveWithVelocityChange; the
    // mask distance takes the place of the change distance.
    if (!SendDistances(node, distance, mask_distance)) return 0;
    return WriteFeedtoSensorwithMaskDistance(node, input, condition, 0);
  });
}

int32_t SeekHome(uint16_t node, uint8_t input, char condition, const double* velocity,
                 const double* acceleration, const double* deceleration) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // Homing here uses the point-to-point profile values VE, AC and DE, not the indexed homing
    // values of ExtendedSeekHome.
    if (!SetP2PProfile(node, velocity, acceleration, deceleration)) return 0;
    return WriteSeekHome(node, input, condition, 0);
  });
}

int32_t ExtendedSeekHome(uint16_t node, uint8_t input, char condition, const double* velocity1,
                         const double* velocity2, const double* velocity3,
                         const double* acceleration1, const double* acceleration2,
                         const double* acceleration3, const double* deceleration1,
                         const double* deceleration2, const double* deceleration3) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // The braces follow the member order of HomingSet. All nine are const double*, so a swapped
    // group would still compile and send values with the wrong command.
    HomingSet set{{velocity1, velocity2, velocity3},
                  {acceleration1, acceleration2, acceleration3},
                  {deceleration1, deceleration2, deceleration3}};
    if (!SendHomingSet(node, set)) return 0;
    return WriteExtendedHoming(node, input, condition, 0);
  });
}

int32_t HardStopHoming(uint16_t node, int32_t flag, const double* velocity1,
                       const double* velocity2, const double* velocity3,
                       const double* acceleration1, const double* acceleration2,
                       const double* acceleration3, const double* deceleration1,
                       const double* deceleration2, const double* deceleration3) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    HomingSet set{{velocity1, velocity2, velocity3},
                  {acceleration1, acceleration2, acceleration3},
                  {deceleration1, deceleration2, deceleration3}};
    if (!SendHomingSet(node, set)) return 0;
    return WriteHardStopHoming(node, flag);
  });
}

int32_t SetDriveOutput(uint16_t node, uint8_t output, char condition, const uint8_t* output2,
                       const char* condition2, const uint8_t* output3, const char* condition3,
                       const uint8_t* output4, const char* condition4, const uint8_t* output5,
                       const char* condition5, const uint8_t* output6, const char* condition6) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // The first output is required and is set before the optional ones.
    if (!WriteSetOutput(node, output, condition, 0)) return 0;
    struct Pair {
      const uint8_t* output;
      const char* condition;
    } const pairs[] = {{output2, condition2},
                       {output3, condition3},
                       {output4, condition4},
                       {output5, condition5},
                       {output6, condition6}};
    for (const Pair& p : pairs) {
      // A pair counts only when both pointers are given. Skipping goes on to the next pair, so a
      // null output2 does not keep output3 from being set.
      if (!p.output || !p.condition) continue;
      // Outputs set before a failure are not reset here; the later pairs are not tried.
      if (!WriteSetOutput(node, *p.output, *p.condition, 0)) return 0;
    }
    return 1;
  });
}
