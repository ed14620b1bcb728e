// The long seeded runs' messages, digests and recorded digests.
#include "seeded_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "support.h"

namespace rtest {

namespace {

// Real-looking text: sentences of common words, a few of them in UTF-8,
// lines wrapped near 72 columns, blank lines between paragraphs. Only the
// generator's raw output is used, so the text is the same everywhere.
std::string text(std::uint32_t seed, std::size_t size) {
  static const char *const words[] = {
      "the",   "of",    "and",    "a",      "to",     "in",    "is",      "you",    "that",  "it",
      "he",    "was",   "for",    "on",     "are",    "as",    "with",    "his",    "they",  "at",
      "be",    "this",  "have",   "from",   "or",     "one",   "had",     "by",     "word",  "but",
      "not",   "what",  "all",    "were",   "we",     "when",  "your",    "can",    "said",  "there",
      "use",   "an",    "each",   "which",  "she",    "do",    "how",     "their",  "if",    "will",
      "river", "stone", "window", "garden", "letter", "north", "morning", "silver", "quiet", "harbour",
      "café",  "naïve", "Zürich", "façade", "über",   "déjà",  "año",     "smørbrød", "1984", "42"};
  // Every word choice is taken modulo this count, so adding or removing a word changes the texts
  // and with them the recorded digests. The same holds for the number and order of the gen() calls
  // below.
  constexpr std::uint32_t count = sizeof words / sizeof *words;
  std::mt19937 gen(seed);
  std::string s;
  int column = 0, in_sentence = 0, sentences = 0;
  while (s.size() < size) {
    std::string w = words[gen() % count];
    // Only ASCII letters are capitalised; a word starting with a multibyte character, such as
    // "über", stays as it is.
    if (in_sentence == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    // The limit, 4 to 13, is drawn anew for each word, so a sentence can end at its fifth word and
    // ends at its fourteenth at the latest.
    if (++in_sentence > 4 + static_cast<int>(gen() % 10)) {
      w += gen() % 5 == 0 ? "?" : ".";
      in_sentence = 0;
      ++sentences;
    } else if (gen() % 9 == 0) {
      w += ",";
    }
    // Width is counted in bytes, so an accented letter counts as two. The joining space is left
    // out of the test: at column 70 a two-byte word still fits and the line ends at 73.
    if (column + static_cast<int>(w.size()) > 72) s += '\n', column = 0;
    else if (column > 0) s += ' ', ++column;
    s += w;
    column += static_cast<int>(w.size());
    // Considered only just after a sentence ends, when the count is 4, 9, 14 and so on; then half
    // the time a paragraph ends.
    if (in_sentence == 0 && sentences % 5 == 4 && gen() % 2 == 0) s += "\n\n", column = 0;
  }
  // Cuts to the exact size, which may split a word or a UTF-8 character.
  s.resize(size);
  return s;
}

}  // namespace

std::string seeded_input(const SeededRun &seeded) {
  return seeded.text ? text(seeded.gen_seed, seeded.size) : random_bytes(seeded.gen_seed, seeded.size);
}

std::string hex(std::uint64_t v) {
  // Sixteen digits and the terminating NUL. Zero padding keeps the width fixed, so 0x1f ends in 1f
  // after fourteen zeros.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

bool load_recorded(const std::string &name, Recorded &rec) {
  std::ifstream in(RINGSTAR_TEST_DATA "/long_runs.txt");
  std::string line, word;
  bool mine = false;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    if (!(s >> word) || word[0] == '#') continue;
    if (word == "run") {
      std::string n;
      s >> n;
      // The next run's header ends the wanted one; the last run in the file ends at end of file
      // instead.
      if (mine) return true;
      mine = n == name;
      if (mine) s >> rec.bytes >> rec.rows >> rec.total;
    } else if (mine) {
      // The first digest of the line is already in word. Blocks are appended without clearing, so
      // rec should come in empty.
      for (rec.blocks.push_back(word); s >> word;) rec.blocks.push_back(word);
    }
  }
  return mine;
}


int input_fd(const std::string &msg) {
  const std::string dir = temp_dir(), path = dir + "/in";
  // The temporary stream is destroyed at the end of this statement, which flushes the bytes before
  // the file is opened for reading.
  std::ofstream(path, std::ios::binary) << msg;
  const int fd = ::open(path.c_str(), O_RDONLY);
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
  // The open descriptor keeps the unlinked file readable; closing it is left to the caller.
  return fd;
}

}  // namespace rtest
