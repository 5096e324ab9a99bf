// Converting a received picture into the wallpaper bitmap, beside ImageMagick
// (`convert IN bmp3:OUT`) and libjpeg-turbo's `djpeg -bmp` (the floor: a
// decode and a write, nothing else) on the same files in the same run. Run
// with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true
// and compare the medians.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/picture/picture.h"
#include "tests/platform/picture/gif_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The pictures, made once in a private folder that is removed at exit.
struct TPictures {
    TPictures() {
        char pattern[] = "/tmp/quillan-picture-bench-XXXXXX";
        Folder = ::mkdtemp(pattern);
        // A photo-like 4000x3000 picture: smooth gradients with fine detail.
        QImage photo(4000, 3000, QImage::Format_RGB32);
        std::uint32_t seed = 1;
        for (int y = 0; y < photo.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int(seed >> 28);
                line[x] = qRgb((x * 255 / 4000 + noise) & 0xFF, (y * 255 / 3000 + noise) & 0xFF,
                               ((x ^ y) + noise) & 0xFF);
            }
        }
        Jpeg = Folder + "/photo.jpg";
        photo.save(QString::fromStdString(Jpeg), "JPEG", 90);
        Gif = Folder + "/map.gif";
        std::ofstream(Gif, std::ios::binary) << giftest::MakePatternGif(1024, 768);
        Output = Folder + "/quillan.bmp";
    }
    ~TPictures() {
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }
    std::string Folder, Jpeg, Gif, Output;
};

TPictures& Pictures() {
    static TPictures pictures;
    return pictures;
}

bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Convert(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        picture::HDIB dib = picture::LoadGraphicFile(input, 0, 0);
        if (!dib || picture::WriteDibFile(Pictures().Output, dib.get()) == 0) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
}

void External(benchmark::State& state, const std::vector<std::string>& argv) {
    if (::access(argv[0].c_str(), X_OK) != 0) {
        state.SkipWithError((argv[0] + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        if (!Run(argv)) {
            state.SkipWithError("the program failed");
            return;
        }
    }
}

void BM_QuillanJpeg4000x3000(benchmark::State& state) { Convert(state, Pictures().Jpeg); }
void BM_QuillanGif1024x768(benchmark::State& state) { Convert(state, Pictures().Gif); }
void BM_ImageMagickJpeg4000x3000(benchmark::State& state) {
    External(state, {"/usr/bin/convert", Pictures().Jpeg, "bmp3:" + Pictures().Output});
}
void BM_ImageMagickGif1024x768(benchmark::State& state) {
    External(state, {"/usr/bin/convert", Pictures().Gif, "bmp3:" + Pictures().Output});
}
void BM_DjpegJpeg4000x3000(benchmark::State& state) {
    External(state, {"/usr/bin/djpeg", "-bmp", "-outfile", Pictures().Output, Pictures().Jpeg});
}

BENCHMARK(BM_QuillanJpeg4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickJpeg4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DjpegJpeg4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuillanGif1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickGif1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
