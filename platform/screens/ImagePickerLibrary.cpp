// The image picker's library (sources 0 and 2): a grid of the photo library's assets,
// thumbnails decoded off the main thread, a tap picks.
#include "platform/screens/ImagePickerController.h"

#include <algorithm>

#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/AssetStore.h"
#include "platform/media/ImageCodec.h"
#include "platform/screens/ImagePickerSteps.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Image.h"

namespace plat {

using namespace imagepicker;

// Puts the grid below the title bar and a Choose File button at the top right. Both forward to the
// controller through weak captures and are kept as m_grid and m_chooseFile.
void ImagePickerController::addLibraryViews(View& view)
{
    const double width = view.bounds().size.width;
    const double height = view.bounds().size.height;
    auto grid = std::make_shared<CollectionView>(
        Rect(0, kTitleBarHeight, width, std::max(0.0, height - kTitleBarHeight)));
    grid->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    grid->setItemSize({kCellPoints, kCellPoints});
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    grid->setSelectionAction([weakSelf](std::size_t index) {
        if (auto self = weakSelf.lock())
            self->pickLibraryItem(index);
    });
    m_grid = grid;
    view.addSubview(grid);
    auto chooseFile = std::make_shared<Button>(Rect(width - 136, 20, 128, 44));
    chooseFile->setTitle("Choose File…");
    chooseFile->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    chooseFile->setAction([weakSelf] {
        if (auto self = weakSelf.lock())
            self->chooseFile();
    });
    m_chooseFile = chooseFile;
    view.addSubview(chooseFile);
}

void ImagePickerController::loadLibrary()
{
    // The store is filtered to photos when movies are not offered, and to videos when only movies
    // are. With no filter it lists both.
    std::optional<std::string> type;
    if (!offersMovies())
        type = "photo";
    else if (!offersImages())
        type = "video";
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    backgroundQueue().submit([weakSelf, type] {
        auto listing = AssetStore::shared()->assets(type);
        // The listing is built off the main thread and handed to showLibrary on the main queue.
        mainQueue().post([weakSelf, listing = std::move(listing)]() mutable {
            if (auto self = weakSelf.lock())
                self->showLibrary(std::move(listing.assets), listing.error);
        });
    });
}

void ImagePickerController::showLibrary(std::vector<Asset> assets, const std::string& error)
{
    auto grid = m_grid.lock();
    // Dropped once the grid is gone or an outcome exists.
    if (!grid || m_hasOutcome)
        return;
    m_assets = std::move(assets);
    grid->setNumberOfItems(m_assets.size());
    log("ImagePicker: the library shows " + std::to_string(m_assets.size()) + " items");
    // A store error is shown in place of the empty-library message.
    if (!error.empty())
        showMessage(error);
    else if (m_assets.empty())
        showMessage("No pictures");
    // The thumbnails, one after the other off the main thread, each shown as it comes;
    // the work stops once the picker is gone.
    std::vector<std::pair<std::size_t, std::string>> pictures;
    // Only photos get thumbnails. Each carries its index and URL so the result can be matched
    // later.
    for (std::size_t i = 0; i < m_assets.size(); ++i) {
        if (m_assets[i].mediaType == "photo")
            pictures.emplace_back(i, m_assets[i].url());
    }
    if (pictures.empty())
        return;
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    backgroundQueue().submit([weakSelf, pictures = std::move(pictures)] {
        auto store = AssetStore::shared();
        for (const auto& item : pictures) {
            const std::size_t index = item.first;
            const std::string url = item.second;
            // Checked before each item, so the loop stops soon after the controller is released.
            if (weakSelf.expired())
                return;
            auto read = store->read(url, 0, std::nullopt);
            // Assets that cannot be found are skipped without a message.
            if (read.lookup.status != AssetLookup::Status::Found)
                continue;
            ImageCodec::DecodeOptions decode;
            // Decoded to fit 192 pixels, then filled into a 192-pixel square at scale 2, which is
            // the 96-point cell.
            decode.fitWidth = decode.fitHeight = kThumbnailPixels;
            auto picture = ImageCodec::decodePicture(read.bytes, decode);
            if (!picture) {
                log("ImagePicker: no thumbnail for " + url + ": " + picture.error().reason());
                continue;
            }
            auto image = imageToShow(*picture, kThumbnailPixels, kThumbnailPixels, Scaling::Fill, 2);
            if (!image)
                continue;
            mainQueue().post([weakSelf, index, url, image] {
                auto self = weakSelf.lock();
                auto grid = self ? self->m_grid.lock() : nullptr;
                // Both index and URL must still match, because a later showLibrary may have
                // replaced m_assets; a thumbnail that no longer matches is dropped.
                if (grid && index < self->m_assets.size() && self->m_assets[index].url() == url)
                    grid->setItemImage(index, image);
            });
        }
    });
}

void ImagePickerController::pickLibraryItem(std::size_t index)
{
    if (m_hasOutcome || m_picking || m_edit || index >= m_assets.size())
        return;
    const Asset asset = m_assets[index];
    auto store = AssetStore::shared();
    // Anything but a photo finishes at once as a movie: its path in the store folder, plus its
    // reference URL.
    if (asset.mediaType != "photo") {
        ImagePickerInfo info;
        info.mediaType = kMediaTypeMovie;
        info.mediaURL = store->folder() + "/" + asset.fileName;
        info.referenceURL = asset.url();
        finishPicking(std::move(info));
        return;
    }
    // Set until the read answers, then cleared before either outcome is handled.
    m_picking = true;
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    store->readAsync(asset.url(), 0, std::nullopt, [weakSelf, url = asset.url()](AssetStore::ReadResult read) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->m_picking = false;
        if (read.lookup.status != AssetLookup::Status::Found) {
            // The store's own error text, or a generic one when it gives none.
            self->showMessage(read.lookup.error.empty() ? "The picture is gone" : read.lookup.error);
            return;
        }
        ImagePickerInfo info;
        info.mediaType = kMediaTypeImage;
        info.originalImageData = std::make_shared<const Bytes>(std::move(read.bytes));
        info.referenceURL = url;
        // Photos go through pickedPicture, so the edit step runs when editing is allowed.
        self->pickedPicture(std::move(info));
    });
}

}  // namespace plat
