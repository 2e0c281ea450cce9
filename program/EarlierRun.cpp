#include "program/EarlierRun.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "runtime/InputFile.h"

namespace twocountry {

namespace {

// The start of every message: what could not be done with which file.
std::string Cause(std::string_view use, const std::string& file) {
  return "Error: cannot " + std::string(use) + " \"" + file + "\"";
}

// A library's account of what it met, which may quote the file's bytes, with
// unprintable ones as '?' so that a damaged file cannot send control
// sequences to the terminal.
std::string Printable(std::string text) {
  for (char& ch : text) {
    if (!(ch >= 0x20 && ch < 0x7f)) ch = '?';
  }
  return text;
}

// The lines of the file in the order the coefficient file is written
// (CoefficientFileLines of the earlier run's grid).  Each line holds its
// coefficients as cells ending in commas, the last (the centre values'
// lines) possibly without one.
class CoefficientReader {
 public:
  CoefficientReader(std::string_view text, std::string_view use, const std::string& file, int lines)
      : rest_(text), use_(use), file_(file), lines_(lines) {}

  // The next line's `count` numbers, into numbers().
  bool Line(std::size_t count, std::string& message) { return Next(count, message); }
  const std::vector<double>& numbers() const { return numbers_; }

  // After the last line: blank lines only.
  bool End(std::string& message) {
    while (TakeLine()) {
      int start = 0, end = 0;
      if (NextInputField(line_.data(), static_cast<int>(line_.size()), 0, start, end)) {
        message = Cause(use_, file_) + " line " + std::to_string(lineNumber_) + ": more than the " +
                  std::to_string(lines_) + " lines of a coefficient file";
        return false;
      }
    }
    return true;
  }

 private:
  // The next line of the text (which ends every line with a line feed).
  bool TakeLine() {
    if (rest_.empty()) return false;
    const std::size_t feed = std::min(rest_.find('\n'), rest_.size());
    line_.assign(rest_.substr(0, feed));
    rest_.remove_prefix(std::min(feed + 1, rest_.size()));
    ++lineNumber_;
    return true;
  }

  bool Next(std::size_t count, std::string& message) {
    const std::string expected = "a line of " + std::to_string(count) + " coefficients";
    if (!TakeLine()) {
      message = Cause(use_, file_) + " line " + std::to_string(lineNumber_ + 1) + ": missing, where " + expected +
                " belongs (the file ends after " + std::to_string(lineNumber_) + " of its " +
                std::to_string(lines_) + " lines)";
      return false;
    }
    numbers_.clear();
    const int length = static_cast<int>(line_.size());
    int start = 0, end = 0;
    for (int pos = 0; NextInputField(line_.data(), length, pos, start, end); pos = end) {
      double value = 0.0;
      const InputNumber number = ParseInputNumber(line_.data() + start, end - start, value);
      if (number != InputNumber::kValue) {
        char field[41];
        QuoteInputField(line_.data() + start, end - start, field);
        message = Cause(use_, file_) + " line " + std::to_string(lineNumber_) + ": \"" + field + "\" is " +
                  (number == InputNumber::kOutOfRange ? "out of the range of double-precision numbers"
                                                      : "not a finite decimal number") +
                  ", where " + expected + " belongs";
        return false;
      }
      numbers_.push_back(value);
      if (numbers_.size() > count) break;
    }
    if (numbers_.size() != count) {
      message = Cause(use_, file_) + " line " + std::to_string(lineNumber_) + ": not " + expected;
      return false;
    }
    return true;
  }

  std::string_view rest_;
  std::string_view use_;
  const std::string& file_;
  int lines_;
  std::string line_;
  int lineNumber_ = 0;
  std::vector<double> numbers_;
};

// The record as JSON, or a message naming the file.
bool ParseRecord(std::string_view text, std::string_view use, const std::string& file, nlohmann::json& record,
                 std::string& message) {
  try {
    record = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    message = Cause(use, file) + ": not a run record (" + Printable(error.what()) + ")";
    return false;
  }
  return true;
}

// A run the operator ended before it completed its coefficient file left
// there the file of some earlier run, not its own.  A record that is no run
// record is ReadEarlierBox's to report.
bool CompletedItsCoefficients(const nlohmann::json& record, std::string_view use, const std::string& file,
                              std::string& message) {
  if (!record.is_object() || !record.contains("end") || !record["end"].is_object()) return true;
  const nlohmann::json& end = record["end"];
  if (end.value("how", "") == "complete") return true;
  const nlohmann::json files = end.value("files_completed", nlohmann::json::array());
  if (std::find(files.begin(), files.end(), "coeff2.csv") != files.end()) return true;
  message = Cause(use, file) + ": that run was ended by the operator before it completed its coeff2.csv";
  return false;
}

bool BoxOf(const nlohmann::json& record, std::string_view use, const std::string& file, EarlierSolution& e,
           std::string& message) {
  try {
    const nlohmann::json& box = record.at("box");
    for (int c = 1; c <= countries; ++c) {
      e.kmin(c) = box.at("kmin").at(c - 1).get<double>();
      e.kmax(c) = box.at("kmax").at(c - 1).get<double>();
    }
    e.zmin = box.at("zmin").get<double>();
    e.zmax = box.at("zmax").get<double>();
  } catch (const std::exception& error) {
    message = Cause(use, file) + ": no box of a run in it (" + Printable(error.what()) + ")";
    return false;
  }
  // The approximation maps each side of the box onto [-1, 1]: it needs a
  // side of finite, positive length.
  auto isSide = [&](const std::string& name, double low, double high) {
    if (std::isfinite(low) && std::isfinite(high) && low < high) return true;
    message = Cause(use, file) + ": its box is no box: the " + name + " runs from " + Shortest(low) + " to " +
              Shortest(high) + ", where the lower bound must be finite and below the upper one";
    return false;
  };
  for (int c = 1; c <= countries; ++c) {
    if (!isSide("capital of country " + std::to_string(c), e.kmin(c), e.kmax(c))) return false;
  }
  return isSide("log technology", e.zmin, e.zmax);
}

// The whole of a file of the earlier run, or a message naming it.
bool ReadWhole(std::string_view use, const std::string& file, std::string& text, std::string& message) {
  InputFault fault;
  if (ReadInputFile(file.c_str(), kLargestInput, text, fault)) return true;
  message = Cause(use, file) + (fault.line > 0 ? " line " + std::to_string(fault.line) : "") + ": " + fault.why;
  return false;
}

}  // namespace

std::string EarlierCoefficientFile(const std::string& dir) { return dir + "/coeff2.csv"; }

bool ReadEarlierCoefficients(std::string_view text, const std::string& file, int level, EarlierSolution& e,
                             std::string& message, std::string_view use) {
  e.grid = GridOfLevel(level);
  for (Table<double>* coefficients : {&e.cons, &e.cap, &e.lab}) {
    *coefficients = Table<double>(e.grid.coefficientCount, countries);
  }
  Table<double>* variables[] = {&e.cons, &e.cap, &e.lab};
  const std::vector<CoefficientLine> lines = CoefficientFileLines(e.grid);
  CoefficientReader read(text, use, file, static_cast<int>(lines.size()));
  for (const CoefficientLine& line : lines) {
    if (!read.Line(line.entries.size(), message)) return false;
    for (std::size_t m = 0; m < line.entries.size(); ++m) {
      (*variables[line.variable - 1])(line.entries[m], line.country) = read.numbers()[m];
    }
  }
  return read.End(message);
}

// The level of the earlier run's grid: 2 when its record names none.  False
// with the message when it names one the program has no grid for.
bool EarlierLevel(const nlohmann::json& record, std::string_view use, const std::string& file, int& level,
                  std::string& message) {
  level = kDefaultLevel;
  const auto parameters = record.find("parameters");
  if (parameters == record.end() || !parameters->is_object()) return true;
  const auto named = parameters->find("grid_level");
  if (named == parameters->end()) return true;
  if (named->is_number_integer() && named->get<long long>() >= 1 && named->get<long long>() <= kLargestLevel) {
    level = named->get<int>();
    return true;
  }
  message = Cause(use, file) + ": its grid level " + Printable(named->dump()) + " is not one of 1 to " +
            std::to_string(kLargestLevel);
  return false;
}

// The number of countries of the earlier run: 2 when its record names none.
// False with the message when it names another than this run's: a solution
// of other countries has policies of other states.
bool SameCountries(const nlohmann::json& record, std::string_view use, const std::string& file,
                   std::string& message) {
  const nlohmann::json* named = nullptr;
  if (record.is_object() && record.contains("parameters") && record["parameters"].is_object() &&
      record["parameters"].contains("given") && record["parameters"]["given"].is_object()) {
    const auto found = record["parameters"]["given"].find("countries");
    if (found != record["parameters"]["given"].end()) named = &*found;
  }
  if (named == nullptr ? countries == 2 : named->is_number_integer() && named->get<long long>() == countries) {
    return true;
  }
  message = Cause(use, file) + ": that run solved " + (named == nullptr ? "2" : Printable(named->dump())) +
            " countries and this one has " + std::to_string(countries) +
            "; its solution can start only a run of as many countries";
  return false;
}

bool ReadEarlierBox(std::string_view text, const std::string& file, EarlierSolution& earlier, std::string& message,
                    std::string_view use) {
  nlohmann::json record;
  return ParseRecord(text, use, file, record, message) && BoxOf(record, use, file, earlier, message);
}

bool ReadEarlierRun(const std::string& dir, EarlierSolution& earlier, std::string& message, std::string_view use) {
  const std::string recordFile = dir + "/run.json";
  const std::string coefficientFile = EarlierCoefficientFile(dir);
  // The record first, for a run that did not complete its coefficient file;
  // a record that cannot be read or is no run record is reported after the
  // coefficient file.
  std::string record, recordMessage;
  const bool recordRead = ReadWhole(use, recordFile, record, recordMessage);
  nlohmann::json parsed;
  std::string ignored;
  if (recordRead && ParseRecord(record, use, recordFile, parsed, ignored) &&
      !CompletedItsCoefficients(parsed, use, recordFile, message)) {
    return false;
  }
  int level = kDefaultLevel;
  if (recordRead && !parsed.is_null() &&
      (!SameCountries(parsed, use, recordFile, message) || !EarlierLevel(parsed, use, recordFile, level, message))) {
    return false;
  }
  std::string coefficients;
  if (!ReadWhole(use, coefficientFile, coefficients, message) ||
      !ReadEarlierCoefficients(coefficients, coefficientFile, level, earlier, message, use)) {
    return false;
  }
  if (!recordRead) {
    message = recordMessage;
    return false;
  }
  return ReadEarlierBox(record, recordFile, earlier, message, use);
}

}  // namespace twocountry
