#include "program/EarlierRun.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

namespace twocountry {

namespace {

// The numbers of one line of the coefficient file: cells ending in commas,
// the last (the centre values' lines) possibly without one.
bool LineNumbers(const std::string& line, std::vector<double>& numbers) {
  numbers.clear();
  const char* at = line.c_str();
  for (;;) {
    while (*at == ' ') ++at;
    if (*at == '\0') return true;
    char* end = nullptr;
    const double value = std::strtod(at, &end);
    if (end == at) return false;
    numbers.push_back(value);
    at = end;
    while (*at == ' ') ++at;
    if (*at == ',') ++at;
  }
}

// The lines of the file in the order the coefficient file is written: the
// groups 3, 1, 2, each as consumption, capital, labour, then the centre values.
class CoefficientReader {
 public:
  CoefficientReader(std::ifstream& in, const std::string& file) : in_(in), file_(file) {}

  template <int M>
  bool Univariate(Array<double, 4, M, 2>& A, std::string& message) {
    for (int i = 1; i <= 4; ++i) {
      for (int c = 1; c <= 2; ++c) {
        if (!Next(M, message)) return false;
        for (int m = 1; m <= M; ++m) A(i, m, c) = numbers_[m - 1];
      }
    }
    return true;
  }

  bool Bivariate(Array<double, 3, 4, 3, 3, 2>& A, std::string& message) {
    for (int i = 1; i <= 3; ++i) {
      for (int j = i + 1; j <= 4; ++j) {
        for (int c = 1; c <= 2; ++c) {
          for (int n = 1; n <= 3; ++n) {
            if (!Next(3, message)) return false;
            for (int m = 1; m <= 3; ++m) A(i, j, m, n, c) = numbers_[m - 1];
          }
        }
      }
    }
    return true;
  }

  bool Centre(Array<double, 2>& y0, std::string& message) {
    for (int c = 1; c <= 2; ++c) {
      if (!Next(1, message)) return false;
      y0(c) = numbers_[0];
    }
    return true;
  }

 private:
  bool Next(std::size_t count, std::string& message) {
    std::string line;
    ++lineNumber_;
    if (!std::getline(in_, line) || !LineNumbers(line, numbers_) || numbers_.size() != count) {
      message = "Error: cannot warm-start from \"" + file_ + "\" line " + std::to_string(lineNumber_) +
                ": not a line of " + std::to_string(count) + " coefficients";
      return false;
    }
    return true;
  }

  std::ifstream& in_;
  const std::string& file_;
  int lineNumber_ = 0;
  std::vector<double> numbers_;
};

bool ReadCoefficients(const std::string& file, EarlierSolution& e, std::string& message) {
  std::ifstream in(file);
  if (!in) {
    message = "Error: cannot warm-start from \"" + file + "\": it cannot be read";
    return false;
  }
  CoefficientReader read(in, file);
  return read.Univariate(e.cons3, message) && read.Univariate(e.cap3, message) &&
         read.Univariate(e.lab3, message) && read.Univariate(e.cons1, message) &&
         read.Univariate(e.cap1, message) && read.Univariate(e.lab1, message) && read.Bivariate(e.cons2, message) &&
         read.Bivariate(e.cap2, message) && read.Bivariate(e.lab2, message) && read.Centre(e.cons0, message) &&
         read.Centre(e.cap0, message) && read.Centre(e.lab0, message);
}

bool ReadBox(const std::string& file, EarlierSolution& e, std::string& message) {
  std::ifstream in(file);
  try {
    if (!in) throw std::runtime_error("it cannot be read");
    const nlohmann::json record = nlohmann::json::parse(in);
    const nlohmann::json& box = record.at("box");
    for (int c = 1; c <= 2; ++c) {
      e.kmin(c) = box.at("kmin").at(c - 1).get<double>();
      e.kmax(c) = box.at("kmax").at(c - 1).get<double>();
    }
    e.zmin = box.at("zmin").get<double>();
    e.zmax = box.at("zmax").get<double>();
  } catch (const std::exception& error) {
    message = "Error: cannot warm-start from \"" + file + "\": no box of a run in it (" + error.what() + ")";
    return false;
  }
  return true;
}

// A run the operator ended before it completed its coefficient file left
// there the file of some earlier run, not its own.  A record that cannot be
// read is ReadBox's to report.
bool CompletedItsCoefficients(const std::string& file, std::string& message) {
  std::ifstream in(file);
  const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  if (!record.is_object() || !record.contains("end") || !record["end"].is_object()) return true;
  const nlohmann::json& end = record["end"];
  if (end.value("how", "") == "complete") return true;
  const nlohmann::json files = end.value("files_completed", nlohmann::json::array());
  if (std::find(files.begin(), files.end(), "coeff2.csv") != files.end()) return true;
  message = "Error: cannot warm-start from \"" + file +
            "\": that run was ended by the operator before it completed its coeff2.csv";
  return false;
}

}  // namespace

std::string EarlierCoefficientFile(const std::string& dir) { return dir + "/coeff2.csv"; }

bool ReadEarlierRun(const std::string& dir, EarlierSolution& earlier, std::string& message) {
  return CompletedItsCoefficients(dir + "/run.json", message) &&
         ReadCoefficients(EarlierCoefficientFile(dir), earlier, message) &&
         ReadBox(dir + "/run.json", earlier, message);
}

}  // namespace twocountry
