// The test binary doubles as the script worker the runner tests start.
#include "python/sandbox_worker.hpp"
#include "python/worker.hpp"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--python-worker") == 0) return telvo::python::runWorkerProcess();
  if (argc > 1 && std::strcmp(argv[1], "--cell-function-sandbox") == 0) return telvo::python::runSandboxProcess();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
