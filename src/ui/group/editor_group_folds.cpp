// Fold ranges of the active document computed on a background worker over a private
// copy of its lines, applied on the UI loop only while the fold state is still the one
// the copy was taken for.
#include "asynctask/task.h"
#include "ui/group/editor_group.h"

namespace zuv::ui {
namespace {

using FoldTaskT = asynctask::Task<std::vector<fold::Range>>;
using Record = EditorGroupWidget::foldRecord;

// The apply functions hold everything weakly: a closed tab or group drops the result.
struct foldTarget {
  std::weak_ptr<Record> rec;
  std::weak_ptr<fold::State> folds;
  std::weak_ptr<buffer::Buffer> buf;
  uint64_t bufID = 0;
  long long gen = 0;
};

void computeFolds(FoldTaskT& task, const std::shared_ptr<buffer::Buffer>& buf, const foldTarget& target) {
  // The copy shares the document's storage until the document changes: taking it is free.
  auto copy = std::make_shared<const buffer::LineList>(buf->Lines());
  const size_t lines = copy->size();
  task.Schedule(
      [copy](const base::Context&) -> base::Result<std::vector<fold::Range>> {
        return fold::ComputeIndentRanges(*copy);
      },
      [target, lines](std::vector<fold::Range> ranges, base::Error err) {
        if (auto rec = target.rec.lock()) rec->foldBuf = 0;
        auto folds = target.folds.lock();
        auto b = target.buf.lock();
        if (err || !folds || !b) return;
        // A newer generation or another line count means the copy is outdated.
        if (!folds->Pending() || folds->Generation() != target.gen || static_cast<size_t>(b->LineCount()) != lines) {
          return;
        }
        folds->SetRanges(std::move(ranges));
      });
}

}  // namespace

void EditorGroupWidget::scheduleFolds() {
  auto* t = activeTab();
  if (!t || !t->Folds || !t->Buf || !t->Folds->Pending()) return;
  if (Editor && Editor->WordWrap) return;
  auto folds = t->Folds;
  auto buf = t->Buf;
  if (!FoldTask || (folds->Stale() && !FoldDelay)) {
    folds->Resolve();
    return;
  }
  auto& rec = *foldSched;
  const long long gen = folds->Generation();
  // A request for exactly this state is under way, unless both tasks were cancelled.
  const bool underWay = FoldTask->Pending() || (FoldDelay && FoldDelay->Pending());
  if (rec.foldBuf == buf->Id() && rec.foldGen == gen && underWay) return;
  rec.foldBuf = buf->Id();
  rec.foldGen = gen;
  const foldTarget target{foldSched, folds, buf, buf->Id(), gen};
  if (!folds->Stale()) {
    computeFolds(*FoldTask, buf, target);
    return;
  }
  // Each edit of a burst replaces the wait; the computation starts after the last.
  std::weak_ptr<FoldTaskT> task = FoldTask;
  FoldDelay->Schedule([](const base::Context&) -> base::Result<bool> { return true; },
                      [target, task](bool, base::Error err) {
                        auto folds = target.folds.lock();
                        auto b = target.buf.lock();
                        auto ft = task.lock();
                        if (!err && folds && b && ft && folds->Pending() && folds->Generation() == target.gen) {
                          computeFolds(*ft, b, target);
                          return;
                        }
                        // Nothing started: let the next frame schedule this state again.
                        auto rec = target.rec.lock();
                        if (rec && rec->foldBuf == target.bufID && rec->foldGen == target.gen) rec->foldBuf = 0;
                      });
}

}  // namespace zuv::ui
