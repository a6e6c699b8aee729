// Closest known word by optimal string alignment distance (Damerau-Levenshtein
// without repeated edits of one piece), small enough to run on every typo.
#include "tools/device/suggest.h"

#include <algorithm>

#include "tools/device/commands.h"

namespace device_tool {

// Suggests a known command word for a mistyped one. UnknownWordError builds the whole error line
// around UnknownWordText, which asks ClosestWord for a candidate, and ClosestWord ranks the known
// words by EditDistance. That function fills a table in which d[i][j] is the cost of turning the
// first i bytes of a into the first j bytes of b, so the last cell is the answer.
static size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours that stand swapped cost one edit instead of two changes: for "ab" and
            // "ba", d[2][2] becomes d[0][0] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string ClosestWord(const std::string& word, const std::vector<std::string>& known)
{
    // One slip in a short word, two in a longer one; more is another word.
    const size_t allowed = word.size() <= 4 ? 1 : 2;
    std::string best;
    // Starting one above the limit lets the single test below reject distant words too. As the
    // test is strict, the earlier of two equally close words wins: "shwo" (4 letters, limit 1)
    // finds "show" at distance 1.
    size_t bestDistance = allowed + 1;
    for (const std::string& candidate : known) {
        size_t distance = EditDistance(word, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::string UnknownWordText(const std::string& what, const std::string& word, const std::vector<std::string>& known)
{
    std::string text = what + " \"" + word + "\"";
    std::string closest = ClosestWord(word, known);
    if (!closest.empty())
        text += " (did you mean \"" + closest + "\"?)";
    return text;
}

int UnknownWordError(const std::string& prefix, const std::string& what, const std::string& word,
                     const std::vector<std::string>& known, const std::string& usage, std::string* error)
{
    *error = prefix + ": unknown " + UnknownWordText(what, word, known) + "; usage: skybridge-device " + usage;
    return kExitUsage;
}

}  // namespace device_tool
