// Entry point. Start-up grows here as the subsystems land.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: zuv [options] [files/folders/URLs...]\n"
    "\n"
    "Options:\n"
    "  -h, --help               show this help and exit\n"
    "  -v, --version            print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (!strcmp(argv[i], "--version") || !strcmp(argv[i], "-v")) {
      printf("zuv %s\n", ZUV_VERSION);
      return 0;
    }
  }
  fputs(kUsage, stderr);
  fputs("zuv: the editor interface is not built yet\n", stderr);
  return 2;
}
