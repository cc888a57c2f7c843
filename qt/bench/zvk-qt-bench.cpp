// Times the sample through the Qt plug-in, in this process, against the same
// decoding without Qt and against a run of the host tool, all in one run:
//   zvk-qt-bench [--smoke] PLUGIN_FOLDER DOCUMENT ZVK_THUMB [ITERATIONS]
// Prints the median time of each and the median of the page faults it took
// in this process (the tool writes its BMP into a fresh temporary folder):
// whether the heap still holds the pages a decoding needs, or gave them back
// to the kernel after the last one, weighs on the time as much as Qt does.
// --smoke runs one round, to check that every way works: the exit code is 0
// only if all of them gave the picture.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "document/Preview.h"

extern char** environ;

namespace {

struct Timed {
  const char* what;
  std::function<bool()> work;
  std::vector<double> microseconds;
  std::vector<double> pageFaults;  // this thread's minor faults: pages the kernel had to hand out afresh
};

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

double Median(std::vector<double>& values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// Runs each work in turn, round after round, so that the machine's changing
// load and the heap's state weigh on all of them alike; prints the medians.
void PrintMedians(int rounds, std::vector<Timed>& timed) {
  for (int round = 0; round < rounds; ++round) {
    for (Timed& t : timed) {
      const long faults = MinorFaults();
      const auto start = std::chrono::steady_clock::now();
      if (!t.work()) {
        std::fprintf(stderr, "zvk-qt-bench: %s failed\n", t.what);
        std::exit(1);
      }
      t.microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      t.pageFaults.push_back(static_cast<double>(MinorFaults() - faults));
    }
  }
  std::printf("median of %d rounds%*s microseconds  page faults\n", rounds, 24, "");
  for (Timed& t : timed) std::printf("  %-42s %8.0f %12.0f\n", t.what, Median(t.microseconds), Median(t.pageFaults));
}

bool RunTool(const QByteArray& tool, const QByteArray& document, const QByteArray& output) {
  char* argv[] = {const_cast<char*>(tool.constData()), const_cast<char*>("--quiet"),
                  const_cast<char*>(document.constData()), const_cast<char*>(output.constData()), nullptr};
  pid_t child = 0;
  int status = 0;
  return posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) == 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  char** const args = argv + (smoke ? 1 : 0);  // args[1] is PLUGIN_FOLDER
  const int count = argc - (smoke ? 1 : 0);
  if (count < 4) {
    std::fprintf(stderr, "usage: zvk-qt-bench [--smoke] PLUGIN_FOLDER DOCUMENT ZVK_THUMB [ITERATIONS]\n");
    return 1;
  }
  QCoreApplication::setLibraryPaths({QString::fromLocal8Bit(args[1])});
  const QString document = QString::fromLocal8Bit(args[2]);
  const int iterations = smoke ? 1 : count > 4 ? std::max(1, std::atoi(args[4])) : 200;
  QFile file(document);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  QByteArray bytes = file.readAll();
  QTemporaryDir folder;

  const QByteArray output = QDir(folder.path()).filePath("out.bmp").toLocal8Bit();
  std::vector<Timed> timed = {
      {"ReadDocumentPreview, bytes in memory",
       [&] {
         qoru::CImage32 image;
         return ifzvk::ReadDocumentPreview(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()), image) == ifzvk::PreviewProblem::None;
       }, {}, {}},
      {"QImageReader(QBuffer).read(), the plug-in",
       [&] {
         QBuffer buffer(&bytes);
         return !QImageReader(&buffer).read().isNull();
       }, {}, {}},
      {"QImageReader(DOCUMENT).read(), the plug-in", [&] { return !QImageReader(document).read().isNull(); }, {}, {}},
      {"zvk-thumb --quiet DOCUMENT out.bmp", [&] { return RunTool(args[3], args[2], output); }, {}, {}},
  };
  PrintMedians(iterations, timed);
  return 0;
}
