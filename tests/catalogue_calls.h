// Calls of every catalogue export on node 1, for the sweeps of test_catalogue.cpp (its only
// includer).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "nolvik.h"

namespace {

// ---- Calling any catalogue export on node 1 ------------------------------------------------

using Call = std::function<int32_t()>;

// Fallback for outputs that own nothing, such as numbers. For a char* the plain overload below
// wins, as overload resolution prefers a non-template function on an equal match.
template <typename Out>
void Release(Out&) {}
// Text outputs are handed back to the library through its own DeleteString instead of delete or
// free, which might not match how the library allocated them.
void Release(char*& text) {
  DeleteString(text);
}

// Fits exports that take the node and nothing else. The pointer is captured by value, so the Call
// can be stored and run long after Bind has returned.
Call Bind(int32_t (*f)(uint16_t)) {
  return [f] { return f(1); };
}
// The node type is deduced as well, so one overload serves both widths; the constant 1 fits
// either. An entry without extra values lands here when its export has a single output.
template <typename Node, typename Out>  // 16- or 8-bit node
Call Bind(int32_t (*f)(Node, Out*)) {
  return [f] {
    // Value-initialised on every run, so a number starts at 0 and a pointer at null, and nothing
    // carries over from an earlier call.
    Out out{};
    // The result is kept in a variable because the output has to be released between the call and
    // the return.
    int32_t result = f(1, &out);
    Release(out);
    return result;
  };
}
// type_identity_t takes `v` out of deduction, so V comes from the export's signature alone. For a
// uint8_t parameter and the literal 9, deducing from both would give uint8_t and int, and the
// overload would be dropped; this way the 9 is converted. The conversion is silent: 5.5 given to
// an integer parameter would arrive as 5.
template <typename V>
Call Bind(int32_t (*f)(uint16_t, V), std::type_identity_t<V> v) {
  return [f, v] { return f(1, v); };
}
// Chosen over the neighbouring overloads with one extra value because the export's last parameter
// is a pointer. A table entry with the value 2 that matches here runs f(1, 2, &out).
template <typename I, typename Out>
Call Bind(int32_t (*f)(uint16_t, I, Out*), std::type_identity_t<I> index) {
  return [f, index] {
    // Only the return code leaves this call; the output is dropped without Release, so Out must be
    // a type with nothing to free.
    Out out{};
    return f(1, index, &out);
  };
}
// Covers exports whose extra value follows the output instead of preceding it. The position of the
// pointer in the signature tells this overload from the index one, so the table writes both kinds
// alike, with one value after the code.
template <typename Out>
Call Bind(int32_t (*f)(uint16_t, Out*, int32_t), int32_t flag) {
  return [f, flag] {
    Out out{};
    return f(1, &out, flag);
  };
}
// Needs no extra value although the export has three parameters, because the last two are both
// outputs. It is the only overload here that pairs such a signature with a lone function argument.
Call Bind(int32_t (*f)(uint16_t, uint8_t*, uint8_t*)) {
  return [f] {
    // Two separate variables, so the export can write both results without one overwriting the
    // other.
    uint8_t first = 0, second = 0;
    return f(1, &first, &second);
  };
}
// The only overload that takes two extra values, passed on in the order the table gives them: 2, 3
// becomes f(1, 2, 3). Each is converted to its own parameter type, which lets a number stand
// beside a character such as 'H'.
template <typename A, typename B>
Call Bind(int32_t (*f)(uint16_t, A, B), std::type_identity_t<A> a, std::type_identity_t<B> b) {
  return [f, a, b] { return f(1, a, b); };
}

// Every catalogue export: its name, a call on node 1, and the code its command starts with
// (empty: it sends nothing).
struct SweepCase {
  // Points to the literal the macro makes from the export's identifier, so it lives as long as the
  // program and needs no copy.
  const char* name;
  // Holds the export and its arguments together; running it again repeats the same call with the
  // same values.
  Call call;
  // Not unique: a read and its write usually share a code, and "MO" stands in six entries. Look an
  // entry up by name, not by code.
  const char* code;
};

// SWEEP(WriteVelocity, "VE", 5.5) becomes SweepCase{"WriteVelocity", Bind(&WriteVelocity, 5.5),
// "VE"}. With no values after the code, __VA_OPT__ leaves out the comma, so SWEEP(ReadVelocity,
// "VE") gives Bind(&ReadVelocity). The order inside the braces must follow the fields of
// SweepCase, since the initialiser goes by position.
#define SWEEP(f, code, ...)                       \
  SweepCase {                                     \
#f, Bind(&f __VA_OPT__(, ) __VA_ARGS__), code \
  }

// Building the table calls no export; each one runs only when a test invokes its `call`. The
// compiler checks that every listed name exists and that its values fit the signature, but it
// can't notice an export that was left out, so a new one has to be added by hand.
const std::vector<SweepCase>& Catalogue() {
  // Built at the first call and then shared, so the returned reference stays valid between tests.
  // A new entry needs the values its signature asks for, in parameter order and without the node.
  static const std::vector<SweepCase> cases = {
      SWEEP(ReadAccelerationRate, "AC"),
      SWEEP(WriteAccelerationRate, "AC", 5.5),
      SWEEP(ReadDecelerationRate, "DE"),
      SWEEP(WriteDecelerationRate, "DE", 5.5),
      SWEEP(ReadVelocity, "VE"),
      SWEEP(WriteVelocity, "VE", 5.5),
      SWEEP(ReadMaxAcceleration, "AM"),
      SWEEP(WriteMaxAcceleration, "AM", 5.5),
      SWEEP(ReadMaximumVelocity, "VM"),
      SWEEP(WriteMaximumVelocity, "VM", 5.5),
      SWEEP(ReadVelocityChange, "VC"),
      SWEEP(WriteVelocityChange, "VC", 5.5),
      SWEEP(ReadChangeSpeed, "CS"),
      SWEEP(WriteChangeSpeed, "CS", 5.5),
      SWEEP(ReadChangeDistance, "DC"),
      SWEEP(WriteChangeDistance, "DC", 12),
      SWEEP(ReadDistanceOrPosition, "DI"),
      SWEEP(WriteDistanceOrPosition, "DI", 12),
      SWEEP(ReadSetPosition, "SP"),
      SWEEP(WriteSetPosition, "SP", 12),
      SWEEP(ReadJogAcceleration, "JA"),
      SWEEP(WriteJogAcceleration, "JA", 5.5),
      SWEEP(ReadJogDeceleration, "JL"),
      SWEEP(WriteJogDeceleration, "JL", 5.5),
      SWEEP(ReadJogSpeed, "JS"),
      SWEEP(WriteJogSpeed, "JS", 5.5),
      SWEEP(ReadJogMode, "JM"),
      SWEEP(WriteJogMode, "JM", 9),
      SWEEP(ReadVelocityModeSecondSpeed, "JC"),
      SWEEP(WriteVelocityModeSecondSpeed, "JC", 5.5),
      SWEEP(ReadVelocityModeSecondSpeedNSeries, "JC", 2),
      SWEEP(WriteVelocityModeSecondSpeedNSeries, "JC", 2, 5.5),
      SWEEP(ReadHomingAcceleration, "HA", 2),
      SWEEP(WriteHomingAcceleration, "HA", 2, 5.5),
      SWEEP(ReadHomingDeceleration, "HL", 2),
      SWEEP(WriteHomingDeceleration, "HL", 2, 5.5),
      SWEEP(ReadHomingVelocity, "HV", 2),
      SWEEP(WriteHomingVelocity, "HV", 2, 5.5),
      SWEEP(ReadHomingOffset, "HO"),
      SWEEP(WriteHomingOffset, "HO", 12),
      SWEEP(ReadSoftwareLimitCCW, "LM"),
      SWEEP(WriteSoftwareLimitCCW, "LM", 12),
      SWEEP(ReadSoftwareLimitCW, "LP"),
      SWEEP(WriteSoftwareLimitCW, "LP", 12),
      SWEEP(ReadChangeCurrent, "CC"),
      SWEEP(WriteChangeCurrent, "CC", 5.5),
      SWEEP(ReadChangeAccelerationCurrent, "CA"),
      SWEEP(WriteChangeAccelerationCurrent, "CA", 5.5),
      SWEEP(ReadChangeIdleCurrent, "CI"),
      SWEEP(WriteChangeIdleCurrent, "CI", 5.5),
      SWEEP(ReadChangePeakCurrent, "CP"),
      SWEEP(WriteChangePeakCurrent, "CP", 5.5),
      SWEEP(ReadIdleCurrentDelayTime, "CD"),
      SWEEP(WriteIdleCurrentDelayTime, "CD", 5.5),
      SWEEP(ReadPowerupCurrent, "PC"),
      SWEEP(WritePowerupCurrent, "PC", 5.5),
      SWEEP(ReadPowerupAccelerationCurrent, "PA"),
      SWEEP(WritePowerupAccelerationCurrent, "PA", 5.5),
      SWEEP(ReadPowerupIdleCurrent, "PI"),
      SWEEP(WritePowerupIdleCurrent, "PI", 5.5),
      SWEEP(ReadPowerupPeakCurrent, "PP"),
      SWEEP(WritePowerupPeakCurrent, "PP", 5.5),
      SWEEP(ReadPowerupMode, "PM"),
      SWEEP(WritePowerupMode, "PM", 9),
      SWEEP(ReadHardStopCurrent, "HC"),
      SWEEP(WriteHardStopCurrent, "HC", 5.5),
      SWEEP(ReadHardStopFaultDelay, "HD"),
      SWEEP(WriteHardStopFaultDelay, "HD", 12),
      SWEEP(ReadCurrentCommand, "GC"),
      SWEEP(WriteCurrentCommand, "GC", 12),
      SWEEP(ReadBrakeEngageDelay, "BE"),
      SWEEP(WriteBrakeEngageDelay, "BE", 5.5),
      SWEEP(ReadBrakeDisengageDelay, "BD"),
      SWEEP(WriteBrakeDisengageDelay, "BD", 5.5),
      SWEEP(ReadLowVoltageThreshold, "LV"),
      SWEEP(WriteLowVoltageThreshold, "LV", 12),
      SWEEP(ReadVoltageLimit, "VL"),
      SWEEP(WriteVoltageLimit, "VL", 12),
      SWEEP(ReadRegenResistorWattage, "ZC"),
      SWEEP(WriteRegenResistorWattage, "ZC", 12),
      SWEEP(ReadRegenResistorValue, "ZR"),
      SWEEP(WriteRegenResistorValue, "ZR", 12),
      SWEEP(ReadRegenResistorPeakTime, "ZT"),
      SWEEP(WriteRegenResistorPeakTime, "ZT", 12),
      SWEEP(ReadDumpingPower, "DP"),
      SWEEP(WriteDumpingPower, "DP", 9),
      SWEEP(ReadProportionalConstant, "KP"),
      SWEEP(WriteProportionalConstant, "KP", 12),
      SWEEP(ReadIntegratorConstant, "KI"),
      SWEEP(WriteIntegratorConstant, "KI", 12),
      SWEEP(ReadDifferentialConstant, "KD"),
      SWEEP(WriteDifferentialConstant, "KD", 12),
      SWEEP(ReadDifferentialFilter, "KE"),
      SWEEP(WriteDifferentialFilter, "KE", 12),
      SWEEP(ReadOverallServoFilter, "KC"),
      SWEEP(WriteOverallServoFilter, "KC", 12),
      SWEEP(ReadVelocityProportionalConstant, "VP"),
      SWEEP(WriteVelocityProportionalConstant, "VP", 12),
      SWEEP(ReadVelocityIntegratorConstant, "VI"),
      SWEEP(WriteVelocityIntegratorConstant, "VI", 12),
      SWEEP(ReadVelocityFeedbackConstant, "KV"),
      SWEEP(WriteVelocityFeedbackConstant, "KV", 12),
      SWEEP(ReadVelocityFeedforwardConstant, "KF"),
      SWEEP(WriteVelocityFeedforwardConstant, "KF", 12),
      SWEEP(ReadInertiaFeedforwardConstant, "KK"),
      SWEEP(WriteInertiaFeedforwardConstant, "KK", 12),
      SWEEP(ReadGlobalGainSelection, "GG"),
      SWEEP(WriteGlobalGainSelection, "GG", 9),
      SWEEP(ReadSecondaryGlobalGain, "KG"),
      SWEEP(WriteSecondaryGlobalGain, "KG", 9),
      SWEEP(ReadJerkFilterFrequency, "KJ"),
      SWEEP(WriteJerkFilterFrequency, "KJ", 12),
      SWEEP(ReadStepFilterFrequency, "SF"),
      SWEEP(WriteStepFilterFrequency, "SF", 12),
      SWEEP(ReadAntiResonanceFilterFreq, "CF"),
      SWEEP(WriteAntiResonanceFilterFreq, "CF", 12),
      SWEEP(ReadAntiResonanceFilterGain, "CG"),
      SWEEP(WriteAntiResonanceFilterGain, "CG", 12),
      SWEEP(ReadAntiResonanceOn, "RO"),
      SWEEP(WriteAntiResonanceOn, "RO", 1),
      SWEEP(ReadHarmonicFilterGain, "HG"),
      SWEEP(WriteHarmonicFilterGain, "HG", 12),
      SWEEP(ReadHarmonicFilterPhase, "HP"),
      SWEEP(WriteHarmonicFilterPhase, "HP", 12),
      SWEEP(ReadTorqueRipple, "TV"),
      SWEEP(WriteTorqueRipple, "TV", 5.5),
      SWEEP(ReadVelocityRipple, "VR"),
      SWEEP(WriteVelocityRipple, "VR", 5.5),
      SWEEP(ReadLeadAngleMaxValue, "LA"),
      SWEEP(WriteLeadAngleMaxValue, "LA", 9),
      SWEEP(ReadLeadAngleSpeed, "LS"),
      SWEEP(WriteLeadAngleSpeed, "LS", 5.5),
      SWEEP(ReadInPositionCounts, "PD"),
      SWEEP(WriteInPositionCounts, "PD", 12),
      SWEEP(ReadInPositionTiming, "PE"),
      SWEEP(WriteInPositionTiming, "PE", 12),
      SWEEP(ReadPositionFault, "PF"),
      SWEEP(WritePositionFault, "PF", 12),
      SWEEP(ReadPositionLimit, "PL"),
      SWEEP(WritePositionLimit, "PL", 12),
      SWEEP(ReadAlarmResetInput, "AI"),
      SWEEP(WriteAlarmResetInput, "AI", 9),
      SWEEP(ReadAlarmOutput, "AO"),
      SWEEP(WriteAlarmOutput, "AO", 9),
      SWEEP(ReadBrakeOutput, "BO"),
      SWEEP(WriteBrakeOutput, "BO", 9),
      SWEEP(ReadMotionOutput, "MO"),
      SWEEP(WriteMotionOutput, "MO", 9),
      SWEEP(ReadMotionOutputNSeries, "MO", 2),
      SWEEP(WriteMotionOutputNSeries, "MO", 2, 9),
      SWEEP(ReadEnableInputUsage, "SI"),
      SWEEP(WriteEnableInputUsage, "SI", 9),
      SWEEP(ReadDefineLimits, "DL"),
      SWEEP(WriteDefineLimits, "DL", 9),
      SWEEP(ReadFilterInput, "FI", 2),
      SWEEP(WriteFilterInput, "FI", 2, 12),
      SWEEP(ReadFilterSelectInputs, "FX"),
      SWEEP(WriteFilterSelectInputs, "FX", 9),
      SWEEP(ReadInputNoiseFilter, "EI"),
      SWEEP(WriteInputNoiseFilter, "EI", 9),
      SWEEP(ReadSetDirection, "SD"),
      SWEEP(WriteSetDirection, "SD", 9, 'H'),
      SWEEP(ReadTachOutput, "TO"),
      SWEEP(WriteTachOutput, "TO", 12),
      SWEEP(ReadAlarmResetInputDualIO, "AI"),
      SWEEP(WriteAlarmResetInputDualIO, "AI", 2, 3),
      SWEEP(ReadAlarmOutputDualIO, "AO"),
      SWEEP(WriteAlarmOutputDualIO, "AO", 2, 3),
      SWEEP(ReadBrakeOutputDualIO, "BO"),
      SWEEP(WriteBrakeOutputDualIO, "BO", 2, 3),
      SWEEP(ReadMotionOutputDualIO, "MO"),
      SWEEP(WriteMotionOutputDualIO, "MO", 2, 3),
      SWEEP(ReadEnableInputUsageDualIO, "SI"),
      SWEEP(WriteEnableInputUsageDualIO, "SI", 2, 3),
      SWEEP(ReadInputStatus, "IS", 1),
      SWEEP(ReadOutputStatus, "IO", 1),
      SWEEP(WriteOutputStatus, "IO", 9, 1),
      SWEEP(ReadAnalogDeadband, "AD"),
      SWEEP(WriteAnalogDeadband, "AD", 9),
      SWEEP(ReadAnalogDeadbandWithChannel, "AD", 2),
      SWEEP(WriteAnalogDeadbandWithChannel, "AD", 2, 9),
      SWEEP(ReadAnalogFilter, "AF"),
      SWEEP(WriteAnalogFilter, "AF", 12),
      SWEEP(ReadAnalogVelocityGain, "AG"),
      SWEEP(WriteAnalogVelocityGain, "AG", 12),
      SWEEP(ReadAnalogTorqueGain, "AN"),
      SWEEP(WriteAnalogTorqueGain, "AN", 5.5),
      SWEEP(ReadAnalogPositionGain, "AP"),
      SWEEP(WriteAnalogPositionGain, "AP", 12),
      SWEEP(ReadAnalogScaling, "AS"),
      SWEEP(WriteAnalogScaling, "AS", 9),
      SWEEP(ReadAnalogThreshold, "AT"),
      SWEEP(WriteAnalogThreshold, "AT", 5.5),
      SWEEP(ReadAnalogOffset, "AV"),
      SWEEP(WriteAnalogOffset, "AV", 5.5),
      SWEEP(ReadAnalogOffsetNSeries, "AV", 2),
      SWEEP(WriteAnalogOffsetNSeries, "AV", 2, 5.5),
      SWEEP(ReadFunctionofAnalogInput, "FA", 2),
      SWEEP(WriteFunctionofAnalogInput, "FA", 2, 9),
      SWEEP(WriteAnalogZero, "AZ"),
      SWEEP(ReadCommandMode, "CM"),
      SWEEP(WriteCommandMode, "CM", 9),
      SWEEP(ReadSecondaryCommandMode, "CN"),
      SWEEP(WriteSecondaryCommandMode, "CN", 9),
      SWEEP(ReadControlModeSelection, "MS"),
      SWEEP(WriteControlModeSelection, "MS", 9),
      SWEEP(ReadPulseType, "PT"),
      SWEEP(WritePulseType, "PT", 9),
      SWEEP(ReadInhibitionOfPulseCommand, "PH"),
      SWEEP(WriteInhibitionOfPulseCommand, "PH", 12),
      SWEEP(ReadPulseCompleteTiming, "TT"),
      SWEEP(WritePulseCompleteTiming, "TT", 12),
      SWEEP(ReadMicrostepResolution, "MR"),
      SWEEP(WriteMicrostepResolution, "MR", 9),
      SWEEP(ReadElectronicGearing, "EG"),
      SWEEP(WriteElectronicGearing, "EG", 12),
      SWEEP(ReadElectronicGearingRatioNumerator, "EN"),
      SWEEP(WriteElectronicGearingRatioNumerator, "EN", 9),
      SWEEP(ReadElectronicGearingRatioDenominator, "EU"),
      SWEEP(WriteElectronicGearingRatioDenominator, "EU", 9),
      SWEEP(ReadSwitchingElectronicGearing, "DS"),
      SWEEP(WriteSwitchingElectronicGearing, "DS", 9),
      SWEEP(ReadSecondaryElectronicGearing, "PV"),
      SWEEP(WriteSecondaryElectronicGearing, "PV", 9),
      SWEEP(ReadEncoderResolution, "ER"),
      SWEEP(WriteEncoderResolution, "ER", 12),
      SWEEP(ReadEncoderDirection, "ED"),
      SWEEP(WriteEncoderDirection, "ED", 9),
      SWEEP(ReadEncoderFunction, "EF"),
      SWEEP(WriteEncoderFunction, "EF", 9),
      SWEEP(ReadSingleEndedEncoderUsage, "ES"),
      SWEEP(WriteSingleEndedEncoderUsage, "ES", 9),
      SWEEP(ReadEncoderPosition, "EP"),
      SWEEP(WriteEncoderPosition, "EP", 12),
      SWEEP(ReadProtocol, "PR"),
      SWEEP(ReadTransmitDelay, "TD"),
      SWEEP(WriteTransmitDelay, "TD", 12),
      SWEEP(ReadCommunicationError, "CE"),
      SWEEP(ReadRevisionLevel, "RV"),
      SWEEP(ReadOptionBoard, "OP"),
      SWEEP(ReadBufferStatus, "BS"),
      SWEEP(ReadDefaultDisplay, "DD"),
      SWEEP(WriteDefaultDisplay, "DD", 9),
      SWEEP(ReadMultiTasking, "MT"),
      SWEEP(WriteMultiTasking, "MT", 9),
      SWEEP(ReadParameterLock, "PK"),
      SWEEP(WriteParameterLock, "PK", 12),
      SWEEP(ReadHexFormat, "IF"),
      SWEEP(ReadModelRevision, "MV"),
      SWEEP(ReadRequestStatus, "RS"),
      SWEEP(ReadModelNumber, ""),
      SWEEP(ReadImmediateAnalog, "IA"),
      SWEEP(ReadImmediateAnalogWithChannel, "IA", 2),
      SWEEP(ReadImmediateCommandedCurrent, "IC"),
      SWEEP(ReadImmediateActualCurrent, "IQ"),
      SWEEP(ReadImmediateTemperature, "IT"),
      SWEEP(ReadImmediateTemperatureWithChannel, "IT", 2),
      SWEEP(ReadImmediateVoltage, "IU"),
      SWEEP(ReadImmediateVoltageWithChannel, "IU", 2),
      SWEEP(ReadImmediateActualVelocity, "IV"),
      SWEEP(ReadImmediateTargetVelocity, "IV"),
      SWEEP(ReadImmediateDistance, "ID"),
      SWEEP(ReadImmediatePositionError, "IX"),
      SWEEP(ReadImmediateEncoder, "IE"),
      SWEEP(ReadImmediatePosition, "IP"),
  };
  return cases;
}

#undef SWEEP

// ---- Reading any catalogue value as a double ----------------------------------------------

// Reads on node 1; *value carries the output's content in (a sentinel) and out.
using ReadFn = std::function<int32_t(double*)>;

// Wraps a read with one output, whatever its numeric type, so that a test can handle them all as
// double. Text outputs don't fit: a double can't be cast to char*, so such an export would not
// compile here and goes through Bind instead.
template <typename Node, typename Out>  // 16- or 8-bit node
ReadFn Get(int32_t (*f)(Node, Out*)) {
  return [f](double* value) {
    // The caller's number is placed in the output before the call. It must fit Out: 77 suits even
    // a uint8_t, while converting 300 or -1 to that type from a double is undefined. A fraction is
    // cut off for integer outputs, so 2.5 would come back as 2.
    Out out = static_cast<Out>(*value);
    // The output is copied back whatever the result is. If the export fails without touching it, a
    // 77 that went in comes out as 77, which shows the caller that nothing was written.
    int32_t result = f(1, &out);
    *value = static_cast<double>(out);
    return result;
  };
}
// The same round trip for reads that take a selector before the output. The type of `index` comes
// from the export, so a plain literal works for an 8-bit or a wider parameter.
template <typename I, typename Out>
ReadFn Get(int32_t (*f)(uint16_t, I, Out*), std::type_identity_t<I> index) {
  // `index` is fixed when the function is made, while `value` is supplied anew at each call and
  // must not be null, as it is read before the export runs.
  return [f, index](double* value) {
    Out out = static_cast<Out>(*value);
    int32_t result = f(1, index, &out);
    *value = static_cast<double>(out);
    return result;
  };
}
// For reads with the extra value behind the output. An export whose last parameter is an int32_t
// can't match the index overload, which wants a pointer there, so the two never compete.
template <typename Out>
ReadFn Get(int32_t (*f)(uint16_t, Out*, int32_t), int32_t flag) {
  return [f, flag](double* value) {
    Out out = static_cast<Out>(*value);
    // The flag goes last, unlike the index above; the sentinel still sits in `out` when the export
    // is entered.
    int32_t result = f(1, &out, flag);
    *value = static_cast<double>(out);
    return result;
  };
}

}  // namespace
