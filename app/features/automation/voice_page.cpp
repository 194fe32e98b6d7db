/*
 * Builds the widgets of the voice page and keeps them in step with a VoiceController, which holds
 * the state. Clicks and text edits go to the controller; its changed() signal comes back to
 * refresh(), which redraws the variable parts from the controller's getters. The page stores no
 * copy of that state, so a new control needs both a call into the controller and a line in
 * refresh(). Lifecycle changes pass to setForeground(), and destroying the page closes the
 * controller.
 */
#include "app/features/automation/voice_page.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/platform/app_lifecycle.h"
#include "app/platform/voice_recorder.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_area.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vudozor {

// The controller comes before the widgets because their handlers call it, and the first refresh()
// comes last because it touches nearly every widget member, which stay unset until created here.
VoicePage::VoicePage(VoicePageServices services, QString botId, std::function<void(QString)> onTranscript,
                     QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("voice-page"));
    const ModelPageServices& s = services_.models;
    // Filled by position, so the order must match the fields of VoiceTexts: permission, nothing
    // recorded, no transcript. A swap would compile and show the wrong failure.
    VoiceTexts texts{s.tr(u"需要麦克风权限。请在系统设置中允许后重试。",
                          u"Microphone permission is required. Allow it in system settings and try again."),
                     s.tr(u"没有录到声音", u"No audio was recorded"),
                     s.tr(u"没有识别结果", u"The transcription returned no text")};
    // Not a child: on closing it stops first and then goes, with its recorder.
    controller_ = new VoiceController(s.relay, s.nodes, s.clock, services_.recorder(), s.nodeId, std::move(botId),
                                      services_.send, std::move(onTranscript), std::move(texts));

    auto* list = new PageList(560);
    auto* intro = new TextLabel(
        s.tr(
            u"使用当前设备的麦克风。识别和唤醒由此 Bot 的 Hermes 原生配置负责；只在本页前台采音，离开或进入后台即停止。",
            u"Uses this device\u2019s microphone with the Bot\u2019s native Hermes detection and "
            u"transcription. Audio capture stops when this page closes or the App enters the "
            u"background."),
        TextRole::bodyMedium);
    intro->setWordWrap(true);
    intro->setColorSlot(ToneSlot::secondary);
    list->addWidget(intro);
    list->addSpacing(12);

    auto* statusRow = new QWidget;
    statusRow->setObjectName(QStringLiteral("voice-status"));
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(16, 10, 8, 10);
    auto* statusText = new QVBoxLayout;
    statusText->setSpacing(2);
    phrase_ = new MetaText;
    phrase_->setObjectName(QStringLiteral("voice-phrase"));
    statusText->addWidget(phrase_);
    hint_ = new TextLabel(QString(), TextRole::bodySmall);
    hint_->setObjectName(QStringLiteral("voice-hint"));
    hint_->setColorSlot(ToneSlot::muted);
    hint_->setWordWrap(true);
    statusText->addWidget(hint_);
    statusLayout->addLayout(statusText, 1);
    refreshButton_ = new IconAction(Icon::named("refresh"), s.tr(u"刷新", u"Refresh"), [this] {
        // This is the controller's refresh(), which fetches the bot's status; the page's own
        // refresh() only redraws. A click handler cannot await the task, so it goes to detach().
        detach(this, "voice status", [this] { return controller_->refresh(); });
    });
    refreshButton_->setObjectName(QStringLiteral("voice-refresh"));
    statusLayout->addWidget(refreshButton_);
    list->addWidget(new PanelGroup({statusRow}));
    list->addSpacing(12);

    error_ = new TextLabel(QString(), TextRole::bodySmall);
    error_->setObjectName(QStringLiteral("voice-error"));
    error_->setColorSlot(ToneSlot::danger);
    error_->setWordWrap(true);
    error_->setSelectable(true);
    list->addWidget(error_);

    auto* buttons = new QWidget;
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 8, 0, 8);
    buttonsLayout->setSpacing(8);
    // Created without a label: refresh() sets text, icon and enabled state of this button and of
    // the record button, since all three depend on the controller.
    wake_ = new Button(QString(), Button::Variant::outlined);
    wake_->setObjectName(QStringLiteral("voice-wake"));
    wake_->onClick([this] {
        // Decided at the moment of the click, on the same listenerId() that refresh() uses for the
        // label. Keep the two conditions equal, or the button would do something other than what
        // it says.
        if (controller_->listenerId())
            detach(this, "voice stop", [this] { return controller_->stop(); });
        else
            detach(this, "voice wake", [this] { return controller_->startWake(); });
    });
    buttonsLayout->addWidget(wake_);
    record_ = new Button(QString(), Button::Variant::filled);
    record_->setObjectName(QStringLiteral("voice-record"));
    record_->onClick([this] {
        // The same pairing with recording(): the first click starts a message, the next one ends
        // it and has it transcribed.
        if (controller_->recording())
            detach(this, "voice transcribe", [this] { return controller_->transcribe(); });
        else
            detach(this, "voice record", [this] { return controller_->startRecording(); });
    });
    buttonsLayout->addWidget(record_);
    buttonsLayout->addStretch(1);
    list->addWidget(buttons);

    working_ = new ShiningText(s.motion);
    working_->setObjectName(QStringLiteral("voice-working"));
    list->addWidget(working_);

    transcript_ = new TextArea(3, 8);
    transcript_->setObjectName(QStringLiteral("voice-transcript"));
    // Typed corrections must reach the controller, because sendEnabled() tests its transcript and
    // not the text area. refresh() covers the opposite direction.
    connect(transcript_, &QPlainTextEdit::textChanged, this,
            [this] { controller_->setTranscript(transcript_->toPlainText()); });
    list->addWidget(
        new LabeledField(s.tr(u"识别结果（发送前可编辑）", u"Transcript (edit before sending)"), transcript_));
    list->addSpacing(12);

    auto* sendRow = new QWidget;
    auto* sendLayout = new QHBoxLayout(sendRow);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    sendLayout->addStretch(1);
    send_ = new Button(s.tr(u"发送给 Bot", u"Send to Bot"), Button::Variant::filled);
    send_->setObjectName(QStringLiteral("voice-send"));
    send_->onClick([this] { detach(this, "voice send", [this] { return controller_->send(); }); });
    sendLayout->addWidget(send_);
    list->addWidget(sendRow);

    auto* page = new AppPage(s.tr(u"语音与唤醒", u"Voice & wake word"), list);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    connect(controller_, &VoiceController::changed, this, &VoicePage::refresh);
    // Online state and language are inputs of refresh() that live in the session: recordEnabled()
    // and sendEnabled() test online(), and the labels are chosen by language. Hence a redraw on
    // these two as well as on changed().
    connect(&s.session.onlineChanged(), &ValueCounter::changed, this, &VoicePage::refresh);
    connect(&s.session.languageChanged(), &ValueCounter::changed, this, &VoicePage::refresh);
    connect(controller_, &VoiceController::closeRequested, this, [this] { closePage(this); });
    // Without a lifecycle setForeground() is not called from here, and the controller keeps its
    // initial value, which is foreground.
    if (services_.lifecycle) {
        connect(services_.lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            switch (state) {
            case AppLifecycleState::resumed: controller_->setForeground(true); break;
            case AppLifecycleState::paused:
            case AppLifecycleState::hidden:
            case AppLifecycleState::detached: controller_->setForeground(false); break;
            // Changes nothing: going from resumed to inactive and back leaves a recording running,
            // while paused, hidden and detached stop it.
            case AppLifecycleState::inactive: break;
            }
        });
    }
    // Draws the page once before the status arrives. The controller's status starts as an empty
    // object, so the hint shows that the status is being read.
    refresh();
    detach(this, "voice status", [this] { return controller_->refresh(); });
}

VoicePage::~VoicePage() {
    // Disconnecting comes first, as close() may lead to signals that would otherwise run refresh()
    // or closePage() on a page already being destroyed. After close() the controller deletes
    // itself in its own time, so the pointer must not be used again.
    controller_->disconnect(this);
    controller_->close();
}

// Safe to call repeatedly: it derives everything from the controller and the session and starts no
// work of its own.
void VoicePage::refresh() {
    const ModelPageServices& s = services_.models;
    const VoiceController& c = *controller_;
    const Json& status = c.status();
    const Json& phrase = json::at(status, "phrase");
    const Json& provider = json::at(status, "provider");
    const Json& hint = json::at(status, "hint");
    // A null phrase falls back to a fixed name and a null provider to an empty text, so the row is
    // filled even before a status is there.
    phrase_->setTexts({phrase.is_null() ? QStringLiteral("Hermes") : json::text(phrase),
                       provider.is_null() ? QString() : json::text(provider)});
    hint_->setText(hint.is_null() ? s.tr(u"正在读取原生状态…", u"Reading native status…") : json::text(hint));
    refreshButton_->setEnabled(!c.busy());
    error_->setText(c.error());
    error_->setVisible(!c.error().isEmpty());
    const bool listening = c.listenerId().has_value();
    wake_->setText(listening ? s.tr(u"停止监听", u"Stop listening")
                             : s.tr(u"启用本机语音唤醒", u"Listen for wake word"));
    wake_->setLeadingIcon(Icon::named(listening ? "stop" : "hearing"));
    wake_->setEnabled(c.wakeEnabled());
    record_->setText(c.recording() ? s.tr(u"停止并识别", u"Stop & transcribe")
                                   : s.tr(u"录制一句话", u"Record a message"));
    record_->setLeadingIcon(Icon::named(c.recording() ? "stop" : "mic"));
    record_->setEnabled(c.recordEnabled());
    working_->setVisible(c.busy());
    // Setting the text resets the caret and the undo history, so it happens only on a real
    // difference. Typing "hello!" has already put "hello!" in the controller and is skipped here;
    // a new transcription differs and is written.
    if (transcript_->toPlainText() != c.transcript()) {
        // Keeps textChanged from sending the same text straight back to the controller in the
        // middle of this redraw.
        const QSignalBlocker block(transcript_);
        transcript_->setPlainText(c.transcript());
    }
    // Text of nothing but spaces leaves the button disabled, since sendEnabled() trims the
    // transcript first.
    send_->setEnabled(c.sendEnabled());
}

} // namespace vudozor
