/*
 * Builds the shared services in member order: the clipboard binds to the platform settled just
 * before it, and run texts take their families from the fonts.
 */
#include "office_editor/core/office_shared_services.h"

namespace kivo {

OfficeSharedServices::OfficeSharedServices(std::unique_ptr<OfficeClipboardPlatform> platform,
                                           OfficeHostFonts::LoadAsset loadAsset)
    : fonts_(std::move(loadAsset)),
      platform_(platform ? std::move(platform) : std::make_unique<QtOfficeClipboardPlatform>()),
      clipboard_(*platform_),
      runs_([this](const QString& family) { return fonts_.drawingFamily(family); }) {}

} // namespace kivo
