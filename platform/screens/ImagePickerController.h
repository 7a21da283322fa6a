#pragma once
// A presented screen from which the person takes a picture with the camera or picks a
// picture or movie from the photo library (or, on the desktop, from a file).
//
// Settings: the source (0 photo library, 1 camera, 2 saved photos album), the media types
// offered ("public.image", "public.movie"), whether a picked picture goes through an edit
// step, and the camera device (the desktop has one camera, which serves both; the choice
// is kept).
//
// Outcomes go to the weak delegate, on the main thread: did finish picking, with an
// info record; did cancel; and, before each screen shows, will show a screen (the
// delegate may set the screen's title). The delegate dismisses the picker. The model's
// outcomes are the calls finishPicking() and cancel(), which the tests (and the desktop's
// screens) make.
//
// Availability (isSourceTypeAvailable, availableMediaTypes): sources 0 and 2 are available;
// 1 as the camera plugin's desktop probe finds a camera (setCameraProbe), else as the table
// says (setSourceTypeAvailable; tests set it). It may be read from any thread; the controller
// itself is main thread only.
//
// Its screens are views of the model, drawn by the renderer:
// - the library (sources 0 and 2): the photo library's assets of the offered media types
//   as a grid of thumbnails (CollectionView), newest first, decoded off the main thread;
//   a tap picks the asset (its URL is the reference URL; a movie's file is the media URL);
//   "Choose File…" picks a file through plat::FileChooser instead (no reference URL);
// - the camera (source 1): the live picture of the camera pipeline in a MediaView and a
//   shutter; the still is the latest frame, upright, with a synthesised "{Exif}" block
//   (DateTimeOriginal, DateTimeDigitized, PixelXDimension, PixelYDimension, ColorSpace).
//   While camera access is denied or restricted no device is opened; a camera that fails
//   shows its message, and Cancel still ends the picker. In the video capture mode the
//   shutter is a record/stop button with the elapsed time beside it: the movie goes to
//   the container's tmp as video_NNN.mov and ends at Stop or by itself at the maximum
//   duration; its file is the media URL (media type "public.movie", or "public.video"
//   for a picker offering only that). Cancel while recording drops the movie;
// - the edit step (allowsEditing, pictures): the picture with a square crop frame that a
//   drag moves, "Choose" (the cut picture is the edited one) and "Cancel" (back).
// Every screen has its title and Cancel.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/media/Bitmap.h"
#include "platform/ui/ViewController.h"

namespace plat {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class ImagePickerCameraDevice { Rear = 0, Front = 1 };
enum class ImagePickerCameraCaptureMode { Photo = 0, Video = 1 };

inline constexpr const char* kMediaTypeImage = "public.image";
inline constexpr const char* kMediaTypeMovie = "public.movie";
// The movie type of a camera that offers no "public.movie".
inline constexpr const char* kMediaTypeVideo = "public.video";

// What the person picked.
struct ImagePickerInfo {
    std::string mediaType;  // kMediaTypeImage or kMediaTypeMovie
    // The picture as taken or picked: decoded (a camera still), or as the file's bytes
    // for the receiver to decode off the main thread (a library or file pick).
    std::shared_ptr<const Picture> originalImage {};
    std::shared_ptr<const Bytes> originalImageData {};
    // The picture as cut in the edit step, when there was one.
    std::shared_ptr<const Picture> editedImage {};
    // A library asset's URL ("assets-library://..."); empty for camera and file picks.
    std::string referenceURL {};
    // A movie's file (a path).
    std::string mediaURL {};
    // A camera capture's metadata: {"{Exif}": {"DateTimeOriginal": ..., ...}}; null otherwise.
    Value mediaMetadata {};
};

class CameraPipeline;
class CollectionView;
class ImagePickerController;
class Image;
class ImageView;
class Label;
class MediaView;
class Button;
struct Asset;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPicking(ImagePickerController& picker, const ImagePickerInfo& info) = 0;
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
    // Before `screen` shows; its title may be set.
    virtual void imagePickerControllerWillShowScreen(ImagePickerController& /*picker*/, ViewController& /*screen*/) {}
};

class ImagePickerController : public ViewController {
public:
    // --- availability (any thread) ---
    static bool isSourceTypeAvailable(int sourceType);
    static std::vector<std::string> availableMediaTypes(int sourceType);
    static void setSourceTypeAvailable(int sourceType, bool available);
    // Asks `probe` (in place of the table) whether the camera source is available, at
    // each question, from any thread (null: the table again).
    static void setCameraProbe(std::function<bool()> probe);
    // The media types the camera offers (default: pictures and movies); a camera that
    // records no movies offers pictures only, or "public.video".
    static void setCameraMediaTypes(std::vector<std::string> types);
    // Asks `probe` for the camera's media types at each question, from any thread (null:
    // the list set above again).
    static void setCameraMediaTypesProbe(std::function<std::vector<std::string>()> probe);
    static void resetForTesting();

    ImagePickerController();

    int sourceType() const { return m_sourceType; }
    void setSourceType(int sourceType) { m_sourceType = sourceType; }
    const std::vector<std::string>& mediaTypes() const { return m_mediaTypes; }
    void setMediaTypes(std::vector<std::string> types) { m_mediaTypes = std::move(types); }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    ImagePickerCameraDevice cameraDevice() const { return m_cameraDevice; }
    void setCameraDevice(ImagePickerCameraDevice device) { m_cameraDevice = device; }
    // Video mode: what the camera screen does first, and the longest recording in seconds
    // (0: no limit), after which it ends by itself.
    ImagePickerCameraCaptureMode cameraCaptureMode() const { return m_cameraCaptureMode; }
    void setCameraCaptureMode(ImagePickerCameraCaptureMode mode) { m_cameraCaptureMode = mode; }
    double videoMaximumDuration() const { return m_videoMaximumDuration; }
    void setVideoMaximumDuration(double seconds) { m_videoMaximumDuration = seconds > 0 ? seconds : 0; }

    bool offersImages() const;
    bool offersMovies() const;

    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // --- outcomes ---
    // The person picked or took something: the delegate hears it (once per picker; later
    // outcomes are ignored).
    void finishPicking(ImagePickerInfo info);
    void cancel();
    bool hasOutcome() const { return m_hasOutcome; }

    // The picker's screen (see above).
    ErrorOr<void> loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    ~ImagePickerController() override;

    // What the screens show, for tests: the library grid, the camera's picture, its
    // shutter, the message line, and the edit step's views (null while not shown).
    std::shared_ptr<CollectionView> libraryGrid() const { return m_grid.lock(); }
    std::shared_ptr<MediaView> cameraPreview() const { return m_preview.lock(); }
    std::shared_ptr<Button> shutterButton() const { return m_shutter.lock(); }
    // The video mode's record/stop button and its elapsed time ("0:07").
    std::shared_ptr<Button> recordButton() const { return m_record.lock(); }
    std::shared_ptr<Label> elapsedLabel() const { return m_elapsed.lock(); }
    bool isRecording() const { return m_recordingStart.has_value(); }
    std::shared_ptr<Label> messageLabel() const { return m_message.lock(); }
    std::shared_ptr<View> cropFrame() const { return m_cropFrame.lock(); }
    std::shared_ptr<Button> chooseButton() const { return m_choose.lock(); }
    bool isCameraRunning() const;
    // The shutter: takes the camera's latest picture.
    void takePicture();
    // The record/stop button: starts a movie, or ends the one being recorded (its file is
    // then picked).
    void toggleRecording();
    // Elapsed time as the screen shows it: "0:00", "0:59", "1:15", "60:00".
    static std::string formatElapsed(double seconds);
    // A tap on a library item.
    void pickLibraryItem(std::size_t index);
    // The library's "Choose File…": the file chooser, filtered by the media types; the
    // file chosen is picked (a picture, or a movie when its header is no picture's).
    void chooseFile();
    std::shared_ptr<Button> chooseFileButton() const { return m_chooseFile.lock(); }
    // The edit step's Choose: the picture cut by the crop frame.
    void chooseCrop();

    // Where a picture of `pictureSize` shows when fitted whole into `bounds`, centred
    // (the edit step's picture; its crop frame stays inside it).
    static Rect fittedRect(Size pictureSize, const Rect& bounds);

private:
    int m_sourceType = static_cast<int>(ImagePickerSourceType::PhotoLibrary);
    std::vector<std::string> m_mediaTypes {kMediaTypeImage};
    bool m_allowsEditing = false;
    ImagePickerCameraDevice m_cameraDevice = ImagePickerCameraDevice::Rear;
    ImagePickerCameraCaptureMode m_cameraCaptureMode = ImagePickerCameraCaptureMode::Photo;
    double m_videoMaximumDuration = 0;
    std::weak_ptr<ImagePickerControllerDelegate> m_delegate;
    struct EditState;

    // The steps' own views under the title bar (the camera's, or the library's).
    void addCameraViews(View& view);
    void addLibraryViews(View& view);
    void loadLibrary();
    void showLibrary(std::vector<Asset> assets, const std::string& error);
    void pickFile(const std::string& path);
    void startCamera();
    void stopCamera();
    void endRecording();
    void showMessage(const std::string& text);
    void movieRecorded(ErrorOr<std::string> path);
    void showElapsed();
    void pickedPicture(ImagePickerInfo info);
    void showEditStep(ImagePickerInfo info, std::shared_ptr<const Picture> upright, std::shared_ptr<const Image> shown);
    void leaveEditStep();

    bool m_hasOutcome = false;
    std::weak_ptr<Label> m_titleLabel;
    std::weak_ptr<Label> m_message;
    std::weak_ptr<CollectionView> m_grid;
    std::weak_ptr<MediaView> m_preview;
    std::weak_ptr<Button> m_shutter;
    std::weak_ptr<Button> m_record;
    std::weak_ptr<Label> m_elapsed;
    std::optional<TimePoint> m_recordingStart;  // while a movie is recorded
    std::uint64_t m_elapsedTimer = 0;
    long m_elapsedLogged = 0;  // whole seconds last logged
    std::weak_ptr<Button> m_chooseFile;
    std::unique_ptr<CameraPipeline> m_camera;
    std::uint64_t m_frameWatch = 0;  // the timer that waits for the camera's first picture
    std::vector<Asset> m_assets;
    bool m_picking = false;  // a library item is being read
    // The edit step while it shows.
    std::shared_ptr<EditState> m_edit;
    std::weak_ptr<View> m_cropFrame;
    std::weak_ptr<Button> m_choose;
};

}  // namespace plat
