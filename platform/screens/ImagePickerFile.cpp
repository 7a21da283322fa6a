// The image picker's "Choose File…": a file of the person's choice, picked without a
// reference URL.
#include "platform/screens/ImagePickerController.h"

#include <cstdint>
#include <fstream>
#include <optional>

#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/ImageCodec.h"
#include "platform/screens/ImagePickerSteps.h"
#include "platform/ui/FileChooser.h"

namespace plat {

using namespace imagepicker;

namespace {

// A file's bytes, or none when it cannot be read.
std::optional<Bytes> readWholeFile(const std::string& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Bytes bytes;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() >= limit)
            break;
    }
    return bytes;
}

}  // namespace

void ImagePickerController::chooseFile()
{
    if (m_hasOutcome || m_picking || m_edit)
        return;
    std::vector<std::string> types;
    if (offersImages())
        types.push_back("image/*");
    if (offersMovies())
        types.push_back("video/*");
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    FileChooser::shared()->chooseFile("Choose File", types, [weakSelf](std::optional<std::string> path) {
        auto self = weakSelf.lock();
        if (self && path)
            self->pickFile(*path);
    });
}

void ImagePickerController::pickFile(const std::string& path)
{
    if (m_hasOutcome || m_picking)
        return;
    // A picture is read off the main thread, and whatever its header does not call a
    // picture is a movie (when movies are offered); a file picked here has no reference URL.
    m_picking = true;
    const bool images = offersImages();
    const bool movies = offersMovies();
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    backgroundQueue().submit([weakSelf, path, images, movies] {
        std::optional<Bytes> bytes;
        bool picture = false;
        if (images) {
            auto start = readWholeFile(path, 64 * 1024);
            picture = start && !ImageCodec::readHeader(*start).isError();
            if (picture || !movies)
                bytes = readWholeFile(path, SIZE_MAX);
        }
        mainQueue().post([weakSelf, path, bytes = std::move(bytes), picture, movies]() mutable {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->m_picking = false;
            ImagePickerInfo info;
            if (!picture && movies) {
                info.mediaType = kMediaTypeMovie;
                info.mediaURL = path;
                self->finishPicking(std::move(info));
                return;
            }
            if (!bytes) {
                self->showMessage("Cannot read " + path);
                return;
            }
            info.mediaType = kMediaTypeImage;
            info.originalImageData = std::make_shared<const Bytes>(std::move(*bytes));
            self->pickedPicture(std::move(info));
        });
    });
}

}  // namespace plat
