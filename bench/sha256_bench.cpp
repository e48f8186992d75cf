// SHA-256 throughput: the processor's SHA instructions, the portable loop, and libcrypto
// as the reference (the library zuv no longer loads). The current-changes fingerprints
// hash both sides of every changed file.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "base/sha256.h"

namespace {

void digest(benchmark::State& state, bool portable) {
  zuv::base::SHA256UsePortableForTesting(portable);
  std::string s(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(zuv::base::SHA256Sum(s));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  zuv::base::SHA256UsePortableForTesting(false);
}

void BM_SHA256(benchmark::State& state) { digest(state, false); }
void BM_SHA256Portable(benchmark::State& state) { digest(state, true); }

void BM_SHA256Libcrypto(benchmark::State& state) {
  std::string s(static_cast<size_t>(state.range(0)), 'x');
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char d[32];
  unsigned n = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, s.data(), s.size());
    EVP_DigestFinal_ex(ctx, d, &n);
    benchmark::DoNotOptimize(d);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_SHA256)->Arg(64)->Arg(20000)->Arg(1 << 20);
BENCHMARK(BM_SHA256Portable)->Arg(64)->Arg(20000)->Arg(1 << 20);
BENCHMARK(BM_SHA256Libcrypto)->Arg(64)->Arg(20000)->Arg(1 << 20);
