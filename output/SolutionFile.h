// The solution file, solution.json: the solved policies in a form a user
// evaluates without the program.  It holds the state box and its map onto
// [-1, 1], the Chebyshev basis, each policy as a plain sum of products of
// Chebyshev polynomials (the sparse-grid combination summed out), and the grid
// points with the policies' values there, against which a reader is checked.
// The format is in docs/solution.md.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace twocountry {

constexpr int kSolutionFileVersion = 1;

// The text of solution.json (no final newline) for the current fit and grid
// values, as Policy leaves them; `parameters` is written as the caller gives
// it (the run record's given and derived values).
std::string SolutionFileText(const nlohmann::ordered_json& parameters);

}  // namespace twocountry
