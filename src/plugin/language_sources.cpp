#include "plugin/language_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/beneath.h"
#include "base/file.h"
#include "base/oserror.h"
#include "base/text.h"

namespace zuv::plugin {
namespace {

base::Error tooLarge() { return base::Errorf("language data exceeds {} bytes", kMaxLanguageData); }

}  // namespace

bool validSourceCommit(std::string_view commit) {
  if (commit.size() != 40) return false;
  for (char c : commit)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

base::Result<std::string> readLanguageData(int fd, std::string_view name) {
  std::string out;
  char chunk[65536];
  while (out.size() <= kMaxLanguageData) {
    long n = base::ReadSome(fd, chunk, std::min(sizeof chunk, kMaxLanguageData + 1 - out.size()));
    if (n < 0) return base::PathError("read", name, errno);
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  if (out.size() > kMaxLanguageData) return tooLarge();
  return out;
}

base::Result<std::string> ReadLanguageData(const std::string& path) {
  auto data = base::ReadRegularFile(path, kMaxLanguageData + 1);
  if (!data.ok()) return data.error();
  if (data->size() > kMaxLanguageData) return tooLarge();
  return std::move(*data);
}

base::Result<std::string> ReadLanguageSource(const std::string& base, const std::string& commit) {
  if (!validSourceCommit(commit))
    return base::Errorf("invalid English source commit {}", base::Quote(commit));
  base::UniqueFd root(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return base::PathError("open", base, errno);
  auto fd = base::OpenBeneath(root.get(), "languages/sources/" + commit + ".json", O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) return fd.error();
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return base::PathError("stat", commit, errno);
  if (!S_ISREG(st.st_mode)) return base::Errorf("{}.json: not a regular file", commit);
  // Reads block as usual once it is known to be a regular file.
  ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
  return readLanguageData(fd->get(), commit + ".json");
}

}  // namespace zuv::plugin
