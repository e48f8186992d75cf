// Entry point: everything else is in the library, so the tests link it.
#include "cmd/zuv/startup.h"

int main(int argc, char** argv) { return zuv::cmd::zuv::Main(argc, argv); }
