// Converting a received picture into the wallpaper bitmap, beside ImageMagick
// (`convert IN bmp3:OUT`) and libjpeg-turbo's `djpeg -bmp` (the floor: a
// decode and a write, nothing else) on the same files: interleaved rounds,
// medians with min and max, the peers' CPU taken from their rusage.
#include "bench/support/rounds.h"
#include "platform/picture/picture.h"
#include "tests/platform/picture/gif_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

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

// Picture conversion as the wallpaper actions call it: the received file
// decoded and written as the wallpaper bitmap.
bool Convert(const std::string& input) {
    picture::HDIB dib = picture::LoadGraphicFile(input, 0, 0);
    return dib && picture::WriteDibFile(Pictures().Output, dib.get()) != 0;
}

void Beside(benchmark::State& state, const std::string& input,
            const std::vector<std::string>& peer) {
    if (::access(peer[0].c_str(), X_OK) != 0) {
        state.SkipWithError((peer[0] + " is not installed").c_str());
        return;
    }
    benchsupport::Interleave(
        state, [] { fs::remove(Pictures().Output); }, [&] { return Convert(input); }, peer);
}

void JpegBesideImageMagick(benchmark::State& state) {
    Beside(state, Pictures().Jpeg, {"/usr/bin/convert", Pictures().Jpeg, "bmp3:" + Pictures().Output});
}
void JpegBesideDjpeg(benchmark::State& state) {
    Beside(state, Pictures().Jpeg,
           {"/usr/bin/djpeg", "-bmp", "-outfile", Pictures().Output, Pictures().Jpeg});
}
void GifBesideImageMagick(benchmark::State& state) {
    Beside(state, Pictures().Gif, {"/usr/bin/convert", Pictures().Gif, "bmp3:" + Pictures().Output});
}

BENCHMARK(JpegBesideImageMagick)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(JpegBesideDjpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(GifBesideImageMagick)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
