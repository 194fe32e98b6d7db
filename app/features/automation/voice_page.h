#pragma once

#include "app/features/automation/voice_controller.h"
#include "app/features/settings/model_page_services.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace vudozor {

class AppLifecycle;
class Button;
class ErrorNotice;
class IconAction;
class MetaText;
class ShiningText;
class TextArea;
class TextLabel;
class VoiceRecorder;

// What the voice page works over beyond the model pages' services: a new recorder for each page,
// the application's lifecycle (none: always in the foreground) and the send of a text to a
// conversation.
struct VoicePageServices {
    ModelPageServices models;
    std::function<std::unique_ptr<VoiceRecorder>()> recorder;
    AppLifecycle* lifecycle = nullptr;
    VoiceController::SendText send;
};

// Talking to a bot by voice: one message recorded, transcribed by the bot's node, corrected and
// sent (or handed to the composer's callback), and the wake-phrase listener.
class VoicePage : public QWidget {
    Q_OBJECT
public:
    VoicePage(VoicePageServices services, QString botId, std::function<void(QString)> onTranscript = {},
              QWidget* parent = nullptr);
    ~VoicePage() override;

    VoiceController* controller() const { return controller_; }

private:
    void refresh();

    VoicePageServices services_;
    VoiceController* controller_;
    MetaText* phrase_;
    TextLabel* hint_;
    IconAction* refreshButton_;
    TextLabel* error_;
    Button* wake_;
    Button* record_;
    ShiningText* working_;
    TextArea* transcript_;
    Button* send_;
};

} // namespace vudozor
