#pragma once
// HLNPictureOptions: one takePicture request's options, read from its twelve arguments
// (quality, destination, source, target width and height, encoding, media type, editing,
// orientation correction, album copy, popover options, camera direction), plus what the
// plugin fills in: whether a popover may be used, whether location tags are wanted, and
// cropToSize (always NO: the camera never crops). Absent or null arguments take the
// defaults; numbers are read by the integerValue reading. HLNPopoverPlacement reads the
// popover options. Value types; any thread.
#include <cstdint>

#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNValue.h"

struct HLNPopoverPlacement {
    double x = 0;
    double y = 32;
    double width = 320;
    double height = 480;
    unsigned arrowDir = 15;

    // From a dictionary of "x", "y", "width", "height", "arrowDir" (anything else: the
    // defaults); an arrowDir other than 1, 2, 4, 8 or 15 is 15.
    static HLNPopoverPlacement fromOptions(const HLNValue& options);
};

struct HLNPictureOptions {
    enum Destination : std::uint64_t { DataUrl = 0, FileUri = 1, NativeUri = 2 };
    enum Source : std::uint64_t { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
    enum Encoding : std::uint64_t { Jpeg = 0, Png = 1 };
    enum MediaType : std::uint64_t { Picture = 0, Video = 1, AllMedia = 2 };

    HLNValue quality = 50;  // as the page gave it
    std::uint64_t destinationType = FileUri;
    std::uint64_t sourceType = Camera;
    double targetWidth = 0;   // no scaling unless both sides are above 0
    double targetHeight = 0;
    std::uint64_t encodingType = Jpeg;
    std::uint64_t mediaType = Picture;
    bool allowsEditing = false;
    bool correctOrientation = false;
    bool saveToPhotoAlbum = false;
    HLNValue popoverOptions;  // null: none
    std::uint64_t cameraDirection = 0;
    bool popoverSupported = false;
    bool usesGeolocation = false;
    bool cropToSize = false;

    static HLNPictureOptions fromCommand(const HLNInvokedUrlCommand& command);

    // The quality as an integer and as a number: a number as it is, a text by its leading
    // number; anything else 50.
    std::int64_t qualityInteger() const;
    double qualityNumber() const;
    bool hasTargetSize() const { return targetWidth > 0 && targetHeight > 0; }
};
