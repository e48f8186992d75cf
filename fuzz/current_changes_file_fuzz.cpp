// One change's section of the current-changes document from arbitrary contents: the
// first bytes pick the kind, group, existence flags and where the before, after and
// patch texts split. The step must never crash or hang, the counts must equal the
// kept diff's own counts, and binary or empty sides must carry no diff counts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/sourcecontrol/current_changes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const char* kinds[] = {"modified", "added", "deleted", "renamed", "copied",
                                "untracked", "type-changed", "conflicted", "unknown", ""};
  static const char* groups[] = {"staged", "working-tree", "", "pr"};
  const uint8_t flags = data[0];
  const size_t cut1 = size > 4 ? 4 + data[1] % (size - 3) : 4;
  const size_t cut2 = cut1 + (size > cut1 ? data[2] % (size - cut1 + 1) : 0);
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  zuv::scm::Change c;
  c.Path = "p";
  c.OldPath = "o";
  c.Kind = kinds[data[3] % 10];
  c.Group = groups[(flags >> 4) % 4];
  c.Detail = (flags & 8) ? "AA" : "";
  zuv::scm::ChangeDiff cd;
  cd.Before = {std::string(rest.substr(4, cut1 - 4)), (flags & 1) != 0};
  cd.After = {std::string(rest.substr(cut1, cut2 - cut1)), (flags & 2) != 0};
  cd.Patch = std::string(rest.substr(cut2));
  cd.Conflicted = (flags & 4) != 0;
  zuv::app::currentChangesCounts counts;
  auto f = zuv::app::currentChangesFile(zuv::base::Context::Background(), c, cd, counts);
  if (!f.ok()) std::abort();  // a live context never fails
  if (f->Status.empty()) std::abort();
  if (f->ContentKind == zuv::ui::CommitDetailContentText) {
    auto [added, removed] = f->Diff.Stats();
    if (counts.added != added || counts.removed != removed) std::abort();
  } else if (counts.added != 0 || counts.removed != 0) {
    std::abort();
  }
  // The limit test never overflows, whatever the counts.
  (void)zuv::app::currentChangesDiffExceedsLimit(static_cast<int64_t>(size) << 40, INT64_MAX);
  return 0;
}
