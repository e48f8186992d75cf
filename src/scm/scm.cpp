/*
 * Supplies the shared error values and the fallback answers for optional capabilities, so a
 * provider overrides only what it can do itself. Each error is built once, on first use, and
 * handed out by reference, so comparisons by identity see the same value wherever it came from.
 */
#include "scm/scm.h"

namespace zuv::scm {

const base::Error& ErrNotRepository() {
  static const base::Error e = base::Error::New("not a source control repository");
  return e;
}

const base::Error& ErrUnsupported() {
  static const base::Error e = base::Error::New("unsupported operation");
  return e;
}

const base::Error& ErrSidesTaken() {
  static const base::Error e = base::Error::New("sides handed over during the read");
  return e;
}

std::vector<base::Result<ChangeDiff>> ChangeReader::ReadChanges(const base::Context& ctx,
                                                               const std::vector<Change>& changes,
                                                               ChangeParts, uint64_t, const SidesHook&) const {
  std::vector<base::Result<ChangeDiff>> out;
  out.reserve(changes.size());
  // A failed read fills its own slot and the loop goes on, so the answer at index i belongs to
  // change i.
  for (const Change& c : changes) out.push_back(ReadChange(ctx, c));
  return out;
}

std::vector<base::Result<LineCounts>> ChangeReader::CountLines(const base::Context&,
                                                              const std::vector<Change>& changes) const {
  return std::vector<base::Result<LineCounts>>(changes.size(), base::Result<LineCounts>(ErrUnsupported()));
}

base::Result<std::string> BaselineReader::StagedIdentity(const base::Context&, const std::vector<std::string>&) const {
  return std::string();
}

}  // namespace zuv::scm
