// Runs a fuzz target without libFuzzer: every file of the corpus, then a fixed number of
// mutations of them drawn from a fixed seed. Usage:
//   fuzz_<name>_replay <corpus dir or file>... [mutations] [seed]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Feeds a linked-in fuzz target from a plain main, so its inputs can be replayed as an ordinary
// program. Arguments are sorted into corpus bytes and numbers, the whole corpus is held in memory,
// and Run hands over each input unchanged before Mutate derives new ones from it. One generator
// supplies every random choice, so adding or removing a draw changes all later inputs for a given
// seed. A target reports failure by ending the process, so the closing summary prints only when
// every input returned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so a target without an initializer still links; the address is then null, which main tests
// before calling.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// Bytes that parsers of this project care about, favoured by the mutator.
constexpr char kInteresting[] = "\x1b[]O;:<~u\x07\\0123456789MmABCDHPZ\r\n\t\x7f\x00\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80{}\"";

// Each result starts from a corpus entry, not from the previous mutation, and goes through 1 to 6
// edits. With an empty corpus it starts empty, and only the insert case can give it its first
// bytes.
std::string Mutate(std::mt19937_64& rng, const std::vector<std::string>& corpus) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  std::string s = corpus.empty() ? std::string() : corpus[pick(corpus.size())];
  int ops = 1 + static_cast<int>(pick(6));
  for (int i = 0; i < ops; ++i) {
    switch (pick(7)) {
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // random byte
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 2: {  // insert interesting bytes
        size_t at = pick(s.size() + 1);
        std::string ins;
        // The subtraction drops the literal's terminating NUL; the NUL written inside it can still
        // be picked.
        for (size_t k = 1 + pick(8); k > 0; --k) ins += kInteresting[pick(sizeof kInteresting - 1)];
        s.insert(at, ins);
        break;
      }
      case 3:  // delete a range
        if (!s.empty()) {
          size_t at = pick(s.size());
          // Stays within the string: with 10 bytes and at = 7, pick(3) gives 0 to 2, so 1 to 3
          // bytes go.
          s.erase(at, 1 + pick(std::min<size_t>(16, s.size() - at)));
        }
        break;
      case 4:  // duplicate a range
        if (!s.empty()) {
          size_t at = pick(s.size());
          std::string part = s.substr(at, 1 + pick(32));
          s.insert(pick(s.size() + 1), part);
        }
        break;
      case 5:  // splice another input
        if (!corpus.empty()) {
          const std::string& o = corpus[pick(corpus.size())];
          s = s.substr(0, pick(s.size() + 1)) + o.substr(pick(o.size() + 1));
        }
        break;
      default:  // truncate
        s.resize(pick(s.size() + 1));
        break;
    }
  }
  if (s.size() > 65536) s.resize(65536);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> corpus;
  std::vector<std::string> numbers;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      // Directory iteration order is unspecified, and Mutate picks entries by index, so sorting
      // keeps a seed's choices repeatable.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) corpus.push_back(ReadFile(f));
    } else if (std::filesystem::is_regular_file(p, ec)) {
      corpus.push_back(ReadFile(p));
    } else {
      // Whatever is neither a directory nor a regular file counts as a number: the first is the
      // mutation count, the second the seed.
      numbers.emplace_back(argv[i]);
    }
  }
  long mutations = numbers.size() > 0 ? std::strtol(numbers[0].c_str(), nullptr, 10) : 0;
  uint64_t seed = numbers.size() > 1 ? std::strtoull(numbers[1].c_str(), nullptr, 10) : 0x7a7576;
  for (const std::string& in : corpus) Run(in);
  Run(std::string());
  std::mt19937_64 rng(seed);
  for (long i = 0; i < mutations; ++i) Run(Mutate(rng, corpus));
  std::printf("fuzz replay: %zu corpus inputs, %ld mutations, seed %llu: no failure\n", corpus.size(), mutations,
              static_cast<unsigned long long>(seed));
  return 0;
}
