#include "textmate/compiler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "base/timer.h"

namespace zuv::textmate {

namespace {

struct job {
  // Weak: a cache whose grammars are gone is not compiled for.
  std::weak_ptr<oniguruma::PatternCache> cache;
  std::string text;
  std::chrono::nanoseconds timeout{0};
  uint64_t request = 0;  // which request queued it
};

// Caches compared by owner: a queued job holds its cache's control block, so an
// identity never comes back to a new cache while the job is known.
struct jobLess {
  bool operator()(const job& a, const job& b) const {
    if (a.cache.owner_before(b.cache)) return true;
    if (b.cache.owner_before(a.cache)) return false;
    if (a.timeout != b.timeout) return a.timeout < b.timeout;
    return a.text < b.text;
  }
};

}  // namespace

// The state the worker keeps alive: the compiler may go while a compile runs.
struct PatternCompiler::shared {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<job> queue;
  std::set<job, jobLess> queued;
  // Texts still to compile of each request that queued some.
  std::map<uint64_t, size_t> open;
  uint64_t requests = 0;
  bool busy = false;
  bool stopped = false;
  std::function<void()> onReady;
  std::function<void(const std::string&)> beforeCompile;
  std::thread worker;
};

PatternCompiler::PatternCompiler(std::function<void()> onReady) : s_(std::make_shared<shared>()) {
  s_->onReady = std::move(onReady);
}

PatternCompiler::~PatternCompiler() { Stop(); }

void PatternCompiler::Request(const std::shared_ptr<oniguruma::PatternCache>& cache,
                              const std::vector<std::string>& texts, std::chrono::nanoseconds timeout) {
  if (!cache || texts.empty()) return;
  std::vector<std::string> missing = cache->missing(texts, timeout);
  std::lock_guard lock(s_->mu);
  if (s_->stopped) return;
  const uint64_t request = ++s_->requests;
  size_t added = 0;
  for (auto& t : missing) {
    if (s_->queue.size() >= kMaxQueuedPatterns) break;
    job j{cache, std::move(t), timeout, request};
    if (!s_->queued.insert(j).second) continue;
    s_->queue.push_back(std::move(j));
    added++;
  }
  if (added > 0) s_->open[request] = added;
  // Also when nothing was added: a worker that could not start (no thread to spare) is
  // tried again by the next request, and the draw that asked goes on plain meanwhile.
  if (!s_->worker.joinable() && !s_->queue.empty())
    if (auto t = base::TryStartThread([s = s_] { work(s); }); t.ok()) s_->worker = std::move(*t);
  if (added > 0) s_->cv.notify_one();
}

void PatternCompiler::Stop() {
  std::thread t;
  {
    std::lock_guard lock(s_->mu);
    s_->stopped = true;
    s_->queue.clear();
    s_->queued.clear();
    s_->open.clear();
    t = std::move(s_->worker);
  }
  s_->cv.notify_all();
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id())
    t.detach();  // the worker holds the shared state and ends on its own
  else
    t.join();
}

size_t PatternCompiler::pending() const {
  std::lock_guard lock(s_->mu);
  return s_->queue.size() + (s_->busy ? 1 : 0);
}

void PatternCompiler::setBeforeCompileForTesting(std::function<void(const std::string& text)> fn) {
  std::lock_guard lock(s_->mu);
  s_->beforeCompile = std::move(fn);
}

void PatternCompiler::work(const std::shared_ptr<shared>& s) {
  bool fresh = false;  // compiled since the last notice
  std::unique_lock lock(s->mu);
  while (true) {
    s->cv.wait(lock, [&] { return s->stopped || !s->queue.empty(); });
    if (s->stopped) return;
    job j = std::move(s->queue.front());
    s->queue.pop_front();
    s->busy = true;
    auto before = s->beforeCompile;
    lock.unlock();
    if (before) before(j.text);
    if (auto cache = j.cache.lock()) {
      (void)cache->get(j.text, j.timeout);
      fresh = true;
    }
    lock.lock();
    s->busy = false;
    s->queued.erase(j);
    if (s->stopped) return;
    bool done = false;  // the last text of its request
    if (auto it = s->open.find(j.request); it != s->open.end() && --it->second == 0) {
      s->open.erase(it);
      done = true;
    }
    if (fresh && (done || s->queue.empty())) {
      auto notice = s->onReady;
      lock.unlock();
      if (notice) notice();
      lock.lock();
      fresh = false;
    }
  }
}

}  // namespace zuv::textmate
