// The parameter catalogue through the exported interface, against simulated drives.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"

namespace {

using nolvik::sim::Drive;
using nvtest::Mode;

constexpr uint16_t kFirstPort = 21200;

// The two velocity readings take an 8-bit node ID.
static_assert(
    std::is_same_v<decltype(&ReadImmediateActualVelocity), int32_t (*)(uint8_t, double*)>);
static_assert(
    std::is_same_v<decltype(&ReadImmediateTargetVelocity), int32_t (*)(uint8_t, double*)>);

// ---- Calling any catalogue export on node 1 ------------------------------------------------

using Call = std::function<int32_t()>;

template <typename Out>
void Release(Out&) {}
void Release(char*& text) {
  DeleteString(text);
}

Call Bind(int32_t (*f)(uint16_t)) {
  return [f] { return f(1); };
}
template <typename Node, typename Out>  // 16- or 8-bit node
Call Bind(int32_t (*f)(Node, Out*)) {
  return [f] {
    Out out{};
    int32_t result = f(1, &out);
    Release(out);
    return result;
  };
}
template <typename V>
Call Bind(int32_t (*f)(uint16_t, V), std::type_identity_t<V> v) {
  return [f, v] { return f(1, v); };
}
template <typename I, typename Out>
Call Bind(int32_t (*f)(uint16_t, I, Out*), std::type_identity_t<I> index) {
  return [f, index] {
    Out out{};
    return f(1, index, &out);
  };
}
template <typename Out>
Call Bind(int32_t (*f)(uint16_t, Out*, int32_t), int32_t flag) {
  return [f, flag] {
    Out out{};
    return f(1, &out, flag);
  };
}
Call Bind(int32_t (*f)(uint16_t, uint8_t*, uint8_t*)) {
  return [f] {
    uint8_t first = 0, second = 0;
    return f(1, &first, &second);
  };
}
template <typename A, typename B>
Call Bind(int32_t (*f)(uint16_t, A, B), std::type_identity_t<A> a, std::type_identity_t<B> b) {
  return [f, a, b] { return f(1, a, b); };
}

// Every catalogue export: its name, a call on node 1, and the code its command starts with
// (empty: it sends nothing).
struct SweepCase {
  const char* name;
  Call call;
  const char* code;
};

#define SWEEP(f, code, ...)                       \
  SweepCase {                                     \
#f, Bind(&f __VA_OPT__(, ) __VA_ARGS__), code \
  }

const std::vector<SweepCase>& Catalogue() {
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

template <typename Node, typename Out>  // 16- or 8-bit node
ReadFn Get(int32_t (*f)(Node, Out*)) {
  return [f](double* value) {
    Out out = static_cast<Out>(*value);
    int32_t result = f(1, &out);
    *value = static_cast<double>(out);
    return result;
  };
}
template <typename I, typename Out>
ReadFn Get(int32_t (*f)(uint16_t, I, Out*), std::type_identity_t<I> index) {
  return [f, index](double* value) {
    Out out = static_cast<Out>(*value);
    int32_t result = f(1, index, &out);
    *value = static_cast<double>(out);
    return result;
  };
}
template <typename Out>
ReadFn Get(int32_t (*f)(uint16_t, Out*, int32_t), int32_t flag) {
  return [f, flag](double* value) {
    Out out = static_cast<Out>(*value);
    int32_t result = f(1, &out, flag);
    *value = static_cast<double>(out);
    return result;
  };
}

class CatalogueTest : public ::testing::TestWithParam<Mode> {
 protected:
  Drive& drive() { return drives_[1]; }
  // The one command the drive received since the test started, or what went wrong.
  std::string OnlyCommand() {
    std::vector<std::string> commands = drive().commands();
    drive().clear_requests();
    if (commands.size() != 1) return "<" + std::to_string(commands.size()) + " commands>";
    return commands[0];
  }

  nvtest::RelaxedTimeOut relaxed_;
  nvtest::Drives drives_{"127.0.4.", 1, GetParam(), kFirstPort};
};

INSTANTIATE_TEST_SUITE_P(Modes, CatalogueTest, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

// ---- Writes: the command text of every shape ----------------------------------------------

struct WriteCase {
  const char* label;
  Call write;
  const char* wire;
};

TEST_P(CatalogueTest, WritesFormatTheirValues) {
  const WriteCase cases[] = {
      {"real", Bind(&WriteAccelerationRate, 25.0), "AC25.000"},
      {"negative real", Bind(&WriteAccelerationRate, -1.5), "AC-1.500"},
      {"real rounded down", Bind(&WriteAccelerationRate, 0.0004), "AC0.000"},
      {"real rounded up", Bind(&WriteLeadAngleSpeed, 12.3456), "LS12.346"},
      {"real zero", Bind(&WritePowerupPeakCurrent, 0.0), "PP0.000"},
      {"large real, no exponent", Bind(&WriteVelocity, 1e7), "VE10000000.000"},
      {"int32", Bind(&WriteProportionalConstant, 15000), "KP15000"},
      {"negative int32", Bind(&WriteSetPosition, -200), "SP-200"},
      {"smallest int32", Bind(&WriteDistanceOrPosition, INT32_MIN), "DI-2147483648"},
      {"byte", Bind(&WriteJogMode, 7), "JM7"},
      {"largest byte", Bind(&WriteElectronicGearingRatioNumerator, 255), "EN255"},
      {"indexed real", Bind(&WriteHomingVelocity, 2, 1.5), "HV21.500"},
      {"negative homing index", Bind(&WriteHomingAcceleration, -1, 2.0), "HA-12.000"},
      {"n-series real", Bind(&WriteVelocityModeSecondSpeedNSeries, 3, 4.25), "JC34.250"},
      {"n-series negative real", Bind(&WriteAnalogOffsetNSeries, 2, -0.25), "AV2-0.250"},
      {"plain real beside it", Bind(&WriteAnalogOffset, 0.1), "AV0.100"},
      {"channel byte", Bind(&WriteAnalogDeadbandWithChannel, 1, 20), "AD120"},
      {"input function", Bind(&WriteFunctionofAnalogInput, 1, 3), "FA13"},
      {"input filter", Bind(&WriteFilterInput, 3, 100), "FI3100"},
      {"n-series output", Bind(&WriteMotionOutputNSeries, 2, 1), "MO21"},
      {"dual output, same command", Bind(&WriteMotionOutputDualIO, 2, 1), "MO21"},
      {"dual numbers", Bind(&WriteAlarmResetInputDualIO, 2, 3), "AI23"},
      {"dual numbers, second wide", Bind(&WriteAlarmResetInputDualIO, 1, 10), "AI110"},
      {"number and letter", Bind(&WriteSetDirection, 1, 'H'), "SD1H"},
      {"output status", Bind(&WriteOutputStatus, 5, 0), "IO5"},
      {"output status, Y form", Bind(&WriteOutputStatus, 5, 1), "IOY5"},
      {"anti-resonance on", Bind(&WriteAntiResonanceOn, 5), "RO1"},
      {"anti-resonance, negative flag", Bind(&WriteAntiResonanceOn, -1), "RO1"},
      {"anti-resonance off", Bind(&WriteAntiResonanceOn, 0), "RO0"},
      {"bare command", Bind(&WriteAnalogZero), "AZ"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    drive().script(Drive::ReplyText("%"));
    EXPECT_EQ(c.write(), 1) << nvtest::LastError().description;
    EXPECT_EQ(OnlyCommand(), c.wire);
  }
}

TEST_P(CatalogueTest, FrameOfAWrite) {
  ASSERT_EQ(WriteAccelerationRate(1, 25.0), 1);
  std::vector<Drive::Request> requests = drive().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bytes, std::string("\x00\x07"
                                           "AC25.000\r",
                                           11));
}

TEST_P(CatalogueTest, RefusedWriteFails) {
  drive().script(Drive::ReplyText("?4"));
  EXPECT_EQ(WriteJogSpeed(1, 2.0), 0);
  EXPECT_EQ(nvtest::LastError().command, "JS2.000");
}

// ---- Reads: query, prefix and conversion of every reader kind ------------------------------

struct ReadCase {
  const char* label;
  ReadFn read;
  const char* reply;
  const char* query;
  double expected;
};

TEST_P(CatalogueTest, ReadsConvertTheirValues) {
  const ReadCase cases[] = {
      {"real", Get(&ReadAccelerationRate), "AC=25.000", "AC", 25.0},
      {"real with two decimals", Get(&ReadVelocity), "VE=10.25", "VE", 10.25},
      {"negative real", Get(&ReadAnalogThreshold), "AT=-0.5", "AT", -0.5},
      {"unsigned stops at the point", Get(&ReadDistanceOrPosition), "DI=400.7", "DI", 400},
      {"unsigned, negative value", Get(&ReadSetPosition), "SP=-200", "SP", 4294967096.0},
      {"unsigned, negative counter", Get(&ReadEncoderPosition), "EP=-5", "EP", 4294967291.0},
      {"unsigned base 10", Get(&ReadRegenResistorValue), "ZR=40", "ZR", 40},
      {"unsigned base 16", Get(&ReadCommunicationError), "CE=0012", "CE", 18},
      {"byte base 10", Get(&ReadCommandMode), "CM=21", "CM", 21},
      {"byte keeps the low 8 bits", Get(&ReadJogMode), "JM=300", "JM", 44},
      {"base 0, leading zero is octal", Get(&ReadDumpingPower), "DP=010", "DP", 8},
      {"base 0, decimal", Get(&ReadDumpingPower), "DP=10", "DP", 10},
      {"base 0, hex", Get(&ReadDumpingPower), "DP=0x1F", "DP", 31},
      {"base 0, octal limits", Get(&ReadDefineLimits), "DL=012", "DL", 10},
      {"base 0 encoder direction", Get(&ReadEncoderDirection), "ED=0x1", "ED", 1},
      {"base 2 direction", Get(&ReadSetDirection), "SD=101", "SD", 5},
      {"hex byte", Get(&ReadOptionBoard), "OP=1F", "OP", 31},
      {"input status", Get(&ReadInputStatus, 0), "IS=1011", "IS", 11},
      {"input status, X form", Get(&ReadInputStatus, 1), "IS=1011", "ISX", 11},
      {"output status", Get(&ReadOutputStatus, 0), "IO=11", "IO", 3},
      {"output status, Y form", Get(&ReadOutputStatus, 7), "IO=11", "IOY", 3},
      {"output status, 9 digits", Get(&ReadOutputStatus, 0), "IO=111100001", "IO", 225},
      {"indexed real", Get(&ReadHomingVelocity, 2), "HV2=1.500", "HV2", 1.5},
      {"n-series real", Get(&ReadVelocityModeSecondSpeedNSeries, 3), "JC3=4.250", "JC3", 4.25},
      {"n-series channel", Get(&ReadAnalogOffsetNSeries, 2), "AV2=-0.250", "AV2", -0.25},
      {"channel byte", Get(&ReadAnalogDeadbandWithChannel, 1), "AD1=20", "AD1", 20},
      {"n-series output", Get(&ReadMotionOutputNSeries, 2), "MO2=1", "MO2", 1},
      {"input filter", Get(&ReadFilterInput, 3), "FI3=100", "FI3", 100},
      {"input function, base 0 hex", Get(&ReadFunctionofAnalogInput, 1), "FA1=0x3", "FA1", 3},
      {"input function, octal", Get(&ReadFunctionofAnalogInput, 1), "FA1=03", "FA1", 3},
      {"input function, no octal digit", Get(&ReadFunctionofAnalogInput, 1), "FA1=09", "FA1", 0},
      {"anti-resonance 1", Get(&ReadAntiResonanceOn), "RO=1", "RO", 1},
      {"anti-resonance 0", Get(&ReadAntiResonanceOn), "RO=0", "RO", 0},
      {"anti-resonance 2 is off", Get(&ReadAntiResonanceOn), "RO=2", "RO", 0},
      {"anti-resonance 257 is 1", Get(&ReadAntiResonanceOn), "RO=257", "RO", 1},
      {"current", Get(&ReadImmediateActualCurrent), "IQ=00FA", "IQ", 2.5},
      {"negative current", Get(&ReadImmediateActualCurrent), "IQ=FF06", "IQ", -2.5},
      {"commanded current", Get(&ReadImmediateCommandedCurrent), "IC=0064", "IC", 1.0},
      {"temperature", Get(&ReadImmediateTemperature), "IT=01A4", "IT", 42.0},
      {"temperature channel", Get(&ReadImmediateTemperatureWithChannel, 2), "IT=01A4", "IT2", 42.0},
      {"voltage", Get(&ReadImmediateVoltage), "IU=01E0", "IU", 48.0},
      {"voltage channel", Get(&ReadImmediateVoltageWithChannel, 3), "IU=01E0", "IU3", 48.0},
      {"largest reading", Get(&ReadImmediateVoltage), "IU=7FFF", "IU", 3276.7},
      {"analog", Get(&ReadImmediateAnalog), "IA=0CCC", "IA", 1.0},
      {"smallest analog", Get(&ReadImmediateAnalog), "IA=8000", "IA", -32768 / 3276.0},
      {"analog channel", Get(&ReadImmediateAnalogWithChannel, 1), "IA=0CCC", "IA1", 1.0},
      {"actual velocity", Get(&ReadImmediateActualVelocity), "IV=003C", "IV0", 1.0},
      {"target velocity", Get(&ReadImmediateTargetVelocity), "IV=FFC4", "IV1", -1.0},
      {"position", Get(&ReadImmediatePosition), "IP=FFFFFF38", "IP", -200},
      {"encoder", Get(&ReadImmediateEncoder), "IE=00000064", "IE", 100},
      {"distance", Get(&ReadImmediateDistance), "ID=FFFFFFFF", "ID", -1},
      {"position error", Get(&ReadImmediatePositionError), "IX=00000010", "IX", 16},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    drive().script(Drive::ReplyText(c.reply));
    double value = 77;
    EXPECT_EQ(c.read(&value), 1) << nvtest::LastError().description;
    EXPECT_NEAR(value, c.expected, 1e-9);
    EXPECT_EQ(OnlyCommand(), c.query);
  }
}

// A real reading takes the decimal form alone: what a C library's conversion also reads
// (hex, "nan", "inf") stops at its first letter, so no NaN or infinity reaches the host.
TEST_P(CatalogueTest, RealReadTakesOnlyTheDecimalForm) {
  struct Case {
    const char* reply;
    double expected;
  } cases[] = {
      {"AC=0x1A", 0.0},     {"AC=nan", 0.0},       {"AC=-NAN(1)", 0.0},
      {"AC=inf", 0.0},      {"AC=-Infinity", 0.0}, {"AC= \t+1.5e2x", 150.0},
      {"AC=1e", 1.0},       {"AC=2E+", 2.0},       {"AC=.5", 0.5},
      {"AC=-.5e-1", -0.05}, {"AC=5.", 5.0},        {"AC=1.2.3", 1.2},
      {"AC=.", 0.0},        {"AC=-", 0.0},         {"AC=abc", 0.0},
      {"AC=1e-999", 0.0},   {"AC=0x1p3", 0.0},     {"AC=1,5", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    drive().script(Drive::ReplyText(c.reply));
    double value = 77;
    EXPECT_EQ(ReadAccelerationRate(1, &value), 1) << nvtest::LastError().description;
    EXPECT_NEAR(value, c.expected, 1e-12);
  }
  // Too large for a double: the drive's answer cannot be given, and the output stays.
  const std::string too_large[] = {"AC=1e999", "AC=-1e400", "AC=1" + std::string(400, '0')};
  for (const std::string& reply : too_large) {
    SCOPED_TRACE(reply);
    drive().script(Drive::ReplyText(reply));
    nvtest::MarkLastError();
    double value = 77;
    EXPECT_EQ(ReadAccelerationRate(1, &value), 0);
    EXPECT_EQ(value, 77);
    nvtest::Error e = nvtest::LastError();
    EXPECT_EQ(e.code, 103);
    EXPECT_EQ(e.command, "AC");
    EXPECT_EQ(e.description, "Incorrect response.");
  }
}

TEST_P(CatalogueTest, IndexedReadNeedsItsOwnPrefix) {
  drive().script(Drive::ReplyText("HV1=1.500"));
  double value = 7.0;
  EXPECT_EQ(ReadHomingVelocity(1, 2, &value), 0);
  EXPECT_EQ(value, 7.0);
  nvtest::Error e = nvtest::LastError();
  EXPECT_EQ(e.code, 103);
  EXPECT_EQ(e.command, "HV2");
}

// ---- Two-number split ---------------------------------------------------------------------

TEST_P(CatalogueTest, DualReadsSplitTheValue) {
  struct Case {
    const char* reply;
    uint8_t first, second;
  };
  const Case cases[] = {
      {"AI=0", 0, 0},   {"AI=5", 5, 0},    {"AI=10", 10, 0},  {"AI=11", 1, 1},   {"AI=23", 2, 3},
      {"AI=99", 9, 9},  {"AI=100", 10, 0}, {"AI=101", 10, 1}, {"AI=110", 1, 10}, {"AI=111", 1, 11},
      {"AI=200", 2, 0}, {"AI=255", 2, 55}, {"AI=300", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    drive().script(Drive::ReplyText(c.reply));
    uint8_t first = 77, second = 77;
    EXPECT_EQ(ReadAlarmResetInputDualIO(1, &first, &second), 1);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(OnlyCommand(), "AI");
  }
}

TEST_P(CatalogueTest, EveryDualReadSplits) {
  using DualRead = int32_t (*)(uint16_t, uint8_t*, uint8_t*);
  const std::pair<DualRead, const char*> reads[] = {
      {&ReadAlarmOutputDualIO, "AO"},
      {&ReadBrakeOutputDualIO, "BO"},
      {&ReadMotionOutputDualIO, "MO"},
      {&ReadEnableInputUsageDualIO, "SI"},
  };
  for (const auto& [read, code] : reads) {
    SCOPED_TRACE(code);
    drive().script(Drive::ReplyText(std::string(code) + "=10"));
    uint8_t first = 77, second = 77;
    EXPECT_EQ(read(1, &first, &second), 1);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(OnlyCommand(), code);
  }
}

// ---- Failures: what each reader kind leaves in its output ---------------------------------

struct FailCase {
  const char* label;
  ReadFn read;
  const char* reply;
  const char* query;
  double after;  // the output, which held 7 before
};

TEST_P(CatalogueTest, EmptyValueFailsPerReaderKind) {
  const FailCase cases[] = {
      {"real keeps", Get(&ReadVelocity), "VE=", "VE", 7},
      {"indexed real keeps", Get(&ReadHomingVelocity, 2), "HV2=", "HV2", 7},
      {"unsigned zeroes", Get(&ReadDistanceOrPosition), "DI=", "DI", 0},
      {"byte zeroes", Get(&ReadJogMode), "JM=", "JM", 0},
      {"status zeroes", Get(&ReadOutputStatus, 1), "IO=", "IOY", 0},
      {"hex byte zeroes", Get(&ReadOptionBoard), "OP=", "OP", 0},
      {"hex zeroes", Get(&ReadImmediatePosition), "IP=", "IP", 0},
      {"hex through a temporary zeroes", Get(&ReadImmediateDistance), "ID=", "ID", 0},
      {"scaled keeps", Get(&ReadImmediateTemperature), "IT=", "IT", 7},
      {"anti-resonance is off", Get(&ReadAntiResonanceOn), "RO=", "RO", 0},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.label);
    drive().script(Drive::ReplyText(c.reply));
    double value = 7;
    EXPECT_EQ(c.read(&value), 0);
    EXPECT_EQ(value, c.after);
    nvtest::Error e = nvtest::LastError();
    EXPECT_EQ(e.code, 102);
    EXPECT_EQ(e.command, c.query);
    EXPECT_EQ(e.description, "Drive did not respond.");
    drive().clear_requests();
  }
}

TEST_P(CatalogueTest, FailedDualReadGivesZeroes) {
  drive().script(Drive::ReplyText("BO="));
  uint8_t first = 7, second = 7;
  EXPECT_EQ(ReadBrakeOutputDualIO(1, &first, &second), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
}

TEST_P(CatalogueTest, ClosedConnectionFailsPerReaderKind) {
  Close();
  const FailCase cases[] = {
      {"real keeps", Get(&ReadVelocity), "", "VE", 7},
      {"unsigned zeroes", Get(&ReadDistanceOrPosition), "", "DI", 0},
      {"hex is not written", Get(&ReadImmediatePosition), "", "IP", 7},
      {"hex through a temporary zeroes", Get(&ReadImmediateDistance), "", "ID", 0},
      {"scaled keeps", Get(&ReadImmediateAnalog), "", "IA", 7},
      {"scaled channel keeps", Get(&ReadImmediateTemperatureWithChannel, 2), "", "IT2", 7},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.label);
    double value = 7;
    EXPECT_EQ(c.read(&value), 0);
    EXPECT_EQ(value, c.after);
    nvtest::Error e = nvtest::LastError();
    EXPECT_EQ(e.code, 101);
    EXPECT_EQ(e.command, c.query);
  }

  EXPECT_EQ(WriteAnalogZero(1), 0);
  EXPECT_EQ(nvtest::LastError().code, 101);
  EXPECT_EQ(nvtest::LastError().command, "");

  EXPECT_EQ(WriteVelocity(1, 1.0), 0);
  EXPECT_EQ(nvtest::LastError().code, 101);
  EXPECT_EQ(nvtest::LastError().command, "VE1.000");

  nvtest::MarkLastError();
  int32_t hex = 7;
  EXPECT_EQ(ReadHexFormat(1, &hex), 101);
  EXPECT_EQ(hex, 7);
  EXPECT_EQ(nvtest::LastError().code, 113);  // the marker: a closed listed node adds nothing

  EXPECT_TRUE(drive().commands().empty());
}

// ---- Drive information reads --------------------------------------------------------------

TEST_P(CatalogueTest, HexFormatFlag) {
  struct Case {
    const char* reply;
    int32_t result, flag;
  };
  const Case cases[] = {{"IF=D", 1, 0}, {"IF=H", 1, 1}, {"IF=X", 0, 7}, {"IF=", 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    drive().script(Drive::ReplyText(c.reply));
    int32_t flag = 7;
    EXPECT_EQ(ReadHexFormat(1, &flag), c.result);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(OnlyCommand(), "IF");
  }
}

TEST_P(CatalogueTest, TextReadsHandOutBlocks) {
  char* text = nullptr;
  drive().script(Drive::ReplyText("MV=107M025"));
  EXPECT_EQ(ReadModelRevision(1, &text), 1);
  EXPECT_EQ(nvtest::TakeText(text), "MV=107M025");
  EXPECT_EQ(OnlyCommand(), "MV");

  drive().script(Drive::ReplyText("RS=R"));
  text = nullptr;
  EXPECT_EQ(ReadRequestStatus(1, &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "R");
  DeleteString(text);
  EXPECT_EQ(OnlyCommand(), "RS");

  // Failures still hand out a block, holding the empty text.
  drive().script(Drive::NoReply());
  text = nullptr;
  EXPECT_EQ(ReadModelRevision(1, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(nvtest::TakeText(text), "");

  drive().script(Drive::ReplyText("?1"));
  text = nullptr;
  EXPECT_EQ(ReadRequestStatus(1, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(nvtest::TakeText(text), "");

  EXPECT_EQ(ReadRequestStatus(1, nullptr), 0);
  EXPECT_EQ(ReadModelRevision(1, nullptr), 0);
}

TEST_P(CatalogueTest, ModelNumberAsksNothing) {
  for (uint16_t node : {uint16_t{1}, uint16_t{0}, uint16_t{999}}) {
    uint8_t number = 7;
    EXPECT_EQ(ReadModelNumber(node, &number), 1);
    EXPECT_EQ(number, 0);
  }
  EXPECT_TRUE(drive().commands().empty());
}

// ---- The simulated drive's catalogue ------------------------------------------------------

TEST_P(CatalogueTest, EveryExportRunsAgainstTheDrive) {
  for (const SweepCase& c : Catalogue()) {
    SCOPED_TRACE(c.name);
    drive().clear_requests();
    EXPECT_EQ(c.call(), 1) << nvtest::LastError().description;
    std::vector<std::string> commands = drive().commands();
    if (*c.code == '\0') {
      EXPECT_TRUE(commands.empty());
      continue;
    }
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].rfind(c.code, 0), 0u) << commands[0];
  }
}

TEST_P(CatalogueTest, DriveKeepsWrittenValues) {
  ASSERT_EQ(WriteAccelerationRate(1, 12.5), 1);
  double real = 0;
  ASSERT_EQ(ReadAccelerationRate(1, &real), 1);
  EXPECT_EQ(real, 12.5);

  double before = 0;
  ASSERT_EQ(ReadHomingVelocity(1, 1, &before), 1);
  ASSERT_EQ(WriteHomingVelocity(1, 2, 1.25), 1);
  ASSERT_EQ(ReadHomingVelocity(1, 2, &real), 1);
  EXPECT_EQ(real, 1.25);
  ASSERT_EQ(ReadHomingVelocity(1, 1, &real), 1);
  EXPECT_EQ(real, before);

  ASSERT_EQ(WriteSetPosition(1, -200), 1);
  uint32_t position = 0;
  ASSERT_EQ(ReadSetPosition(1, &position), 1);
  EXPECT_EQ(position, 4294967096u);

  ASSERT_EQ(WriteFilterInput(1, 3, 100), 1);
  uint32_t filter = 0;
  ASSERT_EQ(ReadFilterInput(1, 3, &filter), 1);
  EXPECT_EQ(filter, 100u);

  ASSERT_EQ(WriteAlarmResetInputDualIO(1, 1, 10), 1);
  uint8_t first = 0, second = 0;
  ASSERT_EQ(ReadAlarmResetInputDualIO(1, &first, &second), 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 10);

  ASSERT_EQ(WriteAntiResonanceOn(1, 0), 1);
  int32_t on = 7;
  ASSERT_EQ(ReadAntiResonanceOn(1, &on), 1);
  EXPECT_EQ(on, 0);
}

// ---- Locale independence ------------------------------------------------------------------

// Switches the whole process to a comma-decimal locale for one test.
class CommaLocale {
 public:
  CommaLocale() : ok_(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(CatalogueLocale, CommaLocaleStillWritesAndReadsAPoint) {
  CommaLocale locale;
  if (!locale.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (./dev deps makes it)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  ASSERT_STREQ(probe, "2,5") << "the locale does not use a decimal comma";

  nvtest::Drives drives("127.0.4.", 1, Mode::kUdp, kFirstPort);
  ASSERT_EQ(WriteAccelerationRate(1, 25.0), 1);
  std::vector<Drive::Request> requests = drives[1].requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bytes, std::string("\x00\x07"
                                           "AC25.000\r",
                                           11));

  drives[1].script(Drive::ReplyText("AC=25.000"));
  double value = 0;
  ASSERT_EQ(ReadAccelerationRate(1, &value), 1);
  EXPECT_EQ(value, 25.0);
}

// ---- Exported names -----------------------------------------------------------------------

TEST(CatalogueExports, LibraryExportsEveryCatalogueName) {
  std::string command = std::string("nm -D --defined-only '") + NOLVIK_LIBRARY_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> functions;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char type = 0;
    char name[400];
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T') functions.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0) << command;
  ASSERT_FALSE(functions.empty());
  std::set<std::string> names;
  for (const SweepCase& c : Catalogue()) {
    EXPECT_TRUE(functions.count(c.name)) << c.name << " is not exported";
    EXPECT_TRUE(names.insert(c.name).second) << c.name << " is listed twice";
  }
  EXPECT_EQ(names.size(), 265u);
}

}  // namespace
