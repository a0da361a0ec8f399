// telvo-diru: the application's single executable.

#include <cstdio>
#include <cstring>

#include "version.hpp"

namespace {
void printUsage() {
  std::printf(
      "Kullanım: telvo-diru [--version] [DOSYA]\n"
      "  --version   sürümü yazdırır\n");
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Telvo Diru %s\n", telvo::kAppVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printUsage();
      return 0;
    }
  }
  // The window, the bridge and the workbook session arrive with the desktop host.
  std::printf("Telvo Diru %s\n", telvo::kAppVersion);
  std::printf("Pencere henüz yok: bu sürüm yalnızca çekirdeği içerir.\n");
  return 0;
}
