#include "sim/catalogue_params.h"

#include <string_view>

namespace nolvik::sim {
namespace {

enum class Kind {
  kParam,      // a stored parameter: `text` is its key, `value` its default value text
  kAnswersAs,  // a query form answered from the stored key `value`, under that key's name
  kCommand,    // a bare command that is acknowledged and changes nothing
};

struct Row {
  std::string_view text;
  Kind kind;
  std::string_view value;
};

constexpr Kind P = Kind::kParam;
constexpr Kind A = Kind::kAnswersAs;
constexpr Kind C = Kind::kCommand;

// Values have the form the drive uses: three decimals for reals, decimal integers, binary
// input and output patterns, base-16 immediate readings. Indexed keys exist for the indexes
// listed; a plain write whose value equals such an index ("MO1") reads as that query.
constexpr Row kCatalogue[] = {
    // Motion profile and positioning.
    {"AC", P, "100.000"},
    {"DE", P, "100.000"},
    {"VE", P, "10.000"},
    {"AM", P, "200.000"},
    {"VM", P, "80.000"},
    {"VC", P, "5.000"},
    {"CS", P, "2.000"},
    {"DC", P, "0"},
    {"DI", P, "20000"},
    {"SP", P, "0"},
    {"JA", P, "50.000"},
    {"JL", P, "50.000"},
    {"JS", P, "5.000"},
    {"JM", P, "1"},
    {"JC", P, "2.000"},
    {"JC1", P, "2.000"},
    {"JC2", P, "2.000"},
    {"JC3", P, "2.000"},
    {"HA1", P, "10.000"},
    {"HA2", P, "10.000"},
    {"HA3", P, "10.000"},
    {"HL1", P, "10.000"},
    {"HL2", P, "10.000"},
    {"HL3", P, "10.000"},
    {"HV1", P, "1.000"},
    {"HV2", P, "1.000"},
    {"HV3", P, "1.000"},
    {"HO", P, "0"},
    {"LM", P, "0"},
    {"LP", P, "0"},
    // Current, power and regeneration.
    {"CC", P, "2.500"},
    {"CA", P, "2.500"},
    {"CI", P, "1.250"},
    {"CP", P, "5.000"},
    {"CD", P, "1.000"},
    {"PC", P, "2.500"},
    {"PA", P, "2.500"},
    {"PI", P, "1.250"},
    {"PP", P, "5.000"},
    {"PM", P, "2"},
    {"HC", P, "1.000"},
    {"HD", P, "100"},
    {"GC", P, "0"},
    {"BE", P, "0.200"},
    {"BD", P, "0.200"},
    {"LV", P, "20"},
    {"VL", P, "90"},
    {"ZC", P, "50"},
    {"ZR", P, "40"},
    {"ZT", P, "100"},
    {"DP", P, "0"},
    // Servo tuning and filters.
    {"KP", P, "10000"},
    {"KI", P, "1000"},
    {"KD", P, "5000"},
    {"KE", P, "100"},
    {"KC", P, "15000"},
    {"VP", P, "8000"},
    {"VI", P, "200"},
    {"KV", P, "0"},
    {"KF", P, "0"},
    {"KK", P, "0"},
    {"GG", P, "0"},
    {"KG", P, "0"},
    {"KJ", P, "2000"},
    {"SF", P, "3000"},
    {"CF", P, "500"},
    {"CG", P, "0"},
    {"RO", P, "1"},
    {"HG", P, "0"},
    {"HP", P, "0"},
    {"TV", P, "0.000"},
    {"VR", P, "0.000"},
    {"LA", P, "0"},
    {"LS", P, "0.000"},
    {"PD", P, "10"},
    {"PE", P, "10"},
    {"PF", P, "2000"},
    {"PL", P, "1000"},
    // Digital inputs and outputs.
    {"AI", P, "1"},
    {"AO", P, "1"},
    {"BO", P, "2"},
    {"MO", P, "3"},
    {"MO1", P, "0"},
    {"MO2", P, "0"},
    {"MO3", P, "0"},
    {"SI", P, "1"},
    {"DL", P, "3"},
    {"FI1", P, "0"},
    {"FI2", P, "0"},
    {"FI3", P, "0"},
    {"FI4", P, "0"},
    {"FX", P, "0"},
    {"EI", P, "0"},
    {"SD", P, "0"},
    {"TO", P, "0"},
    {"IS", P, "1011"},
    {"ISX", A, "IS"},
    {"IO", P, "0011"},
    {"IOY", A, "IO"},
    // Analog input.
    {"AD", P, "0"},
    {"AD1", P, "0"},
    {"AD2", P, "0"},
    {"AF", P, "500"},
    {"AG", P, "0"},
    {"AN", P, "1.000"},
    {"AP", P, "0"},
    {"AS", P, "0"},
    {"AT", P, "0.000"},
    {"AV", P, "0.000"},
    {"AV1", P, "0.000"},
    {"AV2", P, "0.000"},
    {"FA1", P, "0"},
    {"FA2", P, "0"},
    {"FA3", P, "0"},
    {"AZ", C, ""},
    // Command source, pulse input, encoder and gearing.
    {"CM", P, "21"},
    {"CN", P, "0"},
    {"MS", P, "0"},
    {"PT", P, "0"},
    {"PH", P, "0"},
    {"TT", P, "0"},
    {"MR", P, "0"},
    {"EG", P, "20000"},
    {"EN", P, "1"},
    {"EU", P, "1"},
    {"DS", P, "0"},
    {"PV", P, "0"},
    {"ER", P, "20000"},
    {"ED", P, "0"},
    {"EF", P, "0"},
    {"ES", P, "0"},
    {"EP", P, "0"},
    // Drive information and communication.
    {"PR", P, "5"},
    {"TD", P, "2"},
    {"CE", P, "0000"},
    {"RV", P, "1"},
    {"OP", P, "00"},
    {"BS", P, "63"},
    {"DD", P, "0"},
    {"MT", P, "0"},
    {"PK", P, "0"},
    {"IF", P, "H"},
    {"MV", P, "107M025"},
    {"RS", P, "R"},
    // Immediate readings; the channel forms and both velocity forms answer under the code.
    {"IA", P, "0CCC"},
    {"IA1", A, "IA"},
    {"IA2", A, "IA"},
    {"IA3", A, "IA"},
    {"IC", P, "00FA"},
    {"IQ", P, "00FA"},
    {"IT", P, "01A4"},
    {"IT1", A, "IT"},
    {"IT2", A, "IT"},
    {"IT3", A, "IT"},
    {"IU", P, "01E0"},
    {"IU1", A, "IU"},
    {"IU2", A, "IU"},
    {"IU3", A, "IU"},
    {"IV", P, "0000"},
    {"IV0", A, "IV"},
    {"IV1", A, "IV"},
    {"ID", P, "00000000"},
    {"IX", P, "00000000"},
    {"IE", P, "00000000"},
    {"IP", P, "00000000"},
};

const Row* Find(std::string_view text, Kind kind) {
  for (const Row& row : kCatalogue) {
    if (row.kind == kind && row.text == text) return &row;
  }
  return nullptr;
}

}  // namespace

void LoadCatalogueParams(std::map<std::string, std::string>& params) {
  for (const Row& row : kCatalogue) {
    if (row.kind == Kind::kParam) params[std::string(row.text)] = std::string(row.value);
  }
}

std::string CatalogueKey(const std::string& form) {
  const Row* row = Find(form, Kind::kAnswersAs);
  return row ? std::string(row->value) : form;
}

bool IsCatalogueCommand(const std::string& command) {
  return Find(command, Kind::kCommand) != nullptr;
}

}  // namespace nolvik::sim
