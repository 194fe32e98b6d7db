/*
 * Builds the form that creates, imports or edits a bot, or sets up a group, over a
 * BotEditorController that holds the values and does the saving. The options decide which fields
 * are made, so rebuild() tests the pointers of those that depend on the mode. Inputs write to the
 * controller through its setters; its changed signal then runs rebuild(), which writes the state
 * back to the widgets and locks them while a save runs. save() and archive() are coroutines that
 * check after each wait whether the page still exists, and close it only when the controller's
 * result says so.
 */
#include "app/features/settings/bot_editor.h"

#include "app/data/detach.h"
#include "app/data/node_registry.h"
#include "app/data/session_info.h"
#include "app/features/files/chat_file_picker.h"
#include "app/features/settings/model_selection.h"
#include "app/ui/alert_dialog.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/menus.h"
#include "app/ui/motion.h"
#include "app/ui/shining_text.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/platform_look.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "app/ui/tone.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// The order decides: a group is titled as a group even when an existing one is edited, and an
// import is told apart before the test for a new bot, which it would also pass.
QString titleOf(const ModelPageServices& s, const BotEditorOptions& options) {
    if (options.group) return s.tr(u"群组", u"Group");
    if (options.importProfile) return s.tr(u"导入 Hermes profile", u"Import Hermes profile");
    if (!options.existing) return s.tr(u"新建 Bot", u"New Bot");
    return s.tr(u"编辑 Bot", u"Edit Bot");
}

// A swatch's fill: the colour text read as an opaque RGB value.
QColor swatch(const QString& hex) {
    return QColor(hex);
}

// The preview's scale-in: overshoots a little, then settles.
double easeOutBack(double t) {
    // The curve runs from 0 at t = 0 to 1 at t = 1 and passes 1 on the way: t = 0.5 gives about
    // 1.088, and the peak is about 1.1 near t = 0.58.
    constexpr double c1 = 1.70158;
    constexpr double c3 = c1 + 1;
    const double u = t - 1;
    return 1 + c3 * u * u * u + c1 * u * u;
}

// The 88-pixel preview's frame: while it scales in, it draws the face at the scale of the moment
// (the face itself is hidden then); at rest the face shows as it is.
class PreviewFrame : public QWidget {
public:
    PreviewFrame() { setFixedSize(88, 88); }
    // The frame only borrows the face, which the caller makes as its child.
    void setFace(QWidget* face) { face_ = face; }
    // `resting`: the run is over and the face shows itself.
    void setScale(double scale, bool resting) {
        scale_ = scale;
        resting_ = resting;
        // The face is a child and would paint itself at full size over the scaled picture, so it
        // is hidden until the run is over.
        if (face_) face_->setVisible(resting);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!face_ || resting_) return;
        QPainter painter(this);
        // Moving the origin to the middle of the 88 pixels keeps the centre still while scaling:
        // at scale 0.5 the face covers 22 to 66. Beyond scale 1 its edges are clipped to the
        // frame.
        painter.translate(44, 44);
        painter.scale(scale_, scale_);
        painter.translate(-44, -44);
        // DrawChildren alone leaves out the face's window background, so what lies behind the
        // frame stays visible around it.
        face_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }

private:
    QWidget* face_ = nullptr;
    double scale_ = 1;
    bool resting_ = true;
};

// Lays the choices out in centred rows that wrap at `width`.
QWidget* wrappingRows(const std::vector<QWidget*>& items, int perRow, int gap) {
    // Rows break by count, not by measured width: ten items with perRow 8 make a row of eight and
    // a row of two. perRow must be above zero, as it divides the index. No items give an empty
    // box.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);
    QHBoxLayout* row = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i % size_t(perRow) == 0) {
            // Each row opens and closes with a stretch, which centres it even when it is short.
            // The closing one is added when the next row starts, and for the last row after the
            // loop.
            if (row) row->addStretch(1);
            row = new QHBoxLayout;
            row->setSpacing(gap);
            row->addStretch(1);
            column->addLayout(row);
        }
        row->addWidget(items[i]);
    }
    if (row) row->addStretch(1);
    return box;
}

// The archive action: a text button whose label is in the danger colour.
class DangerButton : public QAbstractButton {
public:
    // QAbstractButton has no look of its own, so the class supplies both the size and the
    // painting.
    explicit DangerButton(const QString& text) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        setFont(bold);
    }
    QSize sizeHint() const override {
        // Leaves 12 pixels at each side of the text and is at least 36 high: a font 20 high gives
        // 36, one 30 high gives 42.
        return {fontMetrics().horizontalAdvance(text()) + 24, std::max(36, fontMetrics().height() + 12)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Tone& tone = toneOf(this);
        if (underMouse() && isEnabled()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tone.hover);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        painter.setPen(isEnabled() ? tone.danger : tone.muted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    // The hover fill depends on underMouse(), so entering and leaving each have to ask for a
    // repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

} // namespace

// One cell of the avatar pickers, showing either a content widget or a coloured disc, with a ring
// that follows the checked state. The look is captured as a pointer, so it has to outlive the
// button.
AvatarChoice::AvatarChoice(MotionContext motion, QWidget* content, std::optional<QColor> disc, QWidget* parent)
    : QAbstractButton(parent), disc_(disc), ring_(new Motion(motion.clock, kRingMs, kRingMs, this)) {
    setCheckable(true);
    connect(ring_, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    PlatformLook* look = &motion.look;
    // toggled is emitted only when the checked state really changes, so the repeated setChecked()
    // calls of rebuild() do not restart the ring.
    connect(this, &QAbstractButton::toggled, ring_, [this, look](bool on) {
        // Before it is shown (the page's first state) the ring stands at once.
        if (look->reducedMotion() || !isVisible()) {
            ring_->setValue(on ? 1 : 0);
            update();
        } else if (on) {
            ring_->forward();
        } else {
            ring_->reverse();
        }
    });
    setCursor(Qt::PointingHandCursor);
    setFixedSize(44, 44);
    if (content) {
        content->setParent(this);
        // Clicks on the face pass through to the button, which would otherwise not see them.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Centres the 32-pixel content in the 44-pixel target: (44 - 32) / 2 = 6.
        content->setGeometry(6, 6, 32, 32);
    }
}

double AvatarChoice::ring() const {
    return ring_->value();
}

void AvatarChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = toneOf(this);
    // A colour's ring is 30 across inside the 44 target; a shape's fills the target.
    const double ring = disc_ ? 30 : 44;
    // The inset of 0.75 is half the pen's width, so the stroke stays inside the ring's square. For
    // a disc the square runs from 7 to 37 and the ellipse from 7.75 to 36.25.
    const QRectF outer = QRectF((44 - ring) / 2, (44 - ring) / 2, ring, ring).adjusted(0.75, 0.75, -0.75, -0.75);
    if (ring_->value() > 0) {
        QColor ink = tone.ink;
        // The ring fades by its alpha: halfway through the run it is drawn with half of the ink's
        // own opacity.
        ink.setAlphaF(float(ink.alphaF() * ring_->value()));
        painter.setPen(QPen(ink, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(outer);
    }
    if (disc_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*disc_);
        // Four pixels further in than the ring, so a gap stays between them: the disc is 28.5 - 8
        // = 20.5 across.
        painter.drawEllipse(outer.adjusted(4, 4, -4, -4));
    }
}

// The title is worked out in the base initialiser, before services and options are moved from.
// Fields are made by mode, then the signals are connected, and the closing rebuild() gives the
// widgets their first state.
BotEditor::BotEditor(BotEditorPageServices services, BotEditorOptions options, std::function<void()> done,
                     QWidget* parent)
    : AppPage(titleOf(services.models, options), nullptr, parent),
      services_(std::move(services)),
      done_(std::move(done)) {
    setObjectName(QStringLiteral("bot-editor"));
    // The mode flags are copied out now because options is moved into the controller below.
    const bool groupMode = options.group;
    const bool importMode = options.importProfile;
    const bool editMode = options.existing.has_value();
    controller_ = new BotEditorController(services_.core, std::move(options), this);
    // The model choice lists the sources of the node the bot is made on.
    services_.models.nodeId = controller_->nodeId();
    const ModelPageServices& s = services_.models;
    const MotionContext motion = s.motion;

    auto* list = new PageList(560);
    if (importMode) {
        auto* note = new TextLabel(
            s.tr(u"从压缩包创建独立 Bot，保留导入的技能和设定。凭据不在可分享的压缩包中，请选择本节点已有模型来源。",
                 u"Create an independent Bot with the archive’s skills and settings. Shared archives "
                 u"exclude credentials; choose a model source on this Node."),
            TextRole::bodyMedium);
        note->setWordWrap(true);
        note->setColorSlot(ToneSlot::secondary);
        list->addWidget(note);
        list->addSpacing(10);
        // Made without a label: rebuild() gives it the picked archive's name or the prompt to
        // choose one.
        archivePick_ = new Button(QString(), Button::Variant::outlined);
        archivePick_->setObjectName(QStringLiteral("profile-archive"));
        archivePick_->setLeadingIcon(Icon::named("archive"));
        archivePick_->onClick(
            [this] { detach(this, "profile archive", [this] { return controller_->pickArchive(); }); });
        list->addWidget(archivePick_, Qt::AlignLeft);
        list->addSpacing(12);
    }
    if (!groupMode) list->addWidget(buildAvatarPickers());

    name_ = new TextField(motion);
    name_->setObjectName(QStringLiteral("bot-name"));
    // The text is set before the connection is made, so filling the field is not taken for an
    // edit.
    name_->setText(controller_->name());
    connect(name_, &QLineEdit::textChanged, controller_, &BotEditorController::setName);
    list->addSpacing(8);
    list->addWidget(new LabeledField(s.tr(u"名称", u"Name"), name_));

    if (groupMode) {
        memberDots_ = new ChainDots(0, BotEditorController::kMaxMembers);
        list->addWidget(new SectionLabel(s.tr(u"成员", u"Members"), memberDots_));
        memberPanel_ = new PanelGroup;
        memberPanel_->setObjectName(QStringLiteral("group-members"));
        list->addWidget(memberPanel_);
        // Starts without options or a value; rebuildMembers() fills in both from the chosen
        // members.
        lead_ = new MenuSelect(
            motion.look, QVariant(), {}, [this](const QVariant& value) { controller_->setLead(value.toString()); },
            QString());
        lead_->setObjectName(QStringLiteral("group-lead"));
        list->addSpacing(12);
        list->addWidget(new LabeledField(s.tr(u"主答", u"Lead"), lead_));
        // Uses the panel, the dots and the lead menu, so it can run only once all three are made.
        rebuildMembers();
    } else {
        // The callback holds the controller weakly, so a choice that arrives after the controller
        // is gone is dropped.
        selection_ = new ModelSelection(services_.models, controller_->sourceId(), controller_->model(), true,
                                        [self = QPointer<BotEditorController>(controller_)](
                                            const std::optional<QString>& sourceId, const QString& model) {
                                            if (self) self->setSelection(sourceId, model);
                                        });
        list->addSpacing(12);
        list->addWidget(selection_);

        std::vector<MenuSelect::Option> modes;
        for (const auto& mode : BotEditorController::approvalModes())
            modes.emplace_back(QString::fromLatin1(mode.value), s.tr(mode.zh, mode.en));
        approval_ = new MenuSelect(
            motion.look, controller_->approvalMode(), std::move(modes),
            [this](const QVariant& value) { controller_->setApprovalMode(value.toString()); }, QString());
        approval_->setObjectName(QStringLiteral("approval-mode"));
        // Shown by rebuild() only while the permissions are not loaded, which is also when the
        // menu beside it is disabled.
        reloadApproval_ = new IconAction(
            Icon::named("refresh"), s.tr(u"重新读取审批设置", u"Reload approval settings"),
            [this] { detach(this, "approval settings", [this] { return controller_->loadPermissions(); }); });
        reloadApproval_->setObjectName(QStringLiteral("approval-reload"));
        auto* approvalRow = new QWidget;
        auto* approvalLayout = new QHBoxLayout(approvalRow);
        approvalLayout->setContentsMargins(0, 0, 0, 0);
        approvalLayout->addWidget(approval_, 1);
        approvalLayout->addWidget(reloadApproval_);
        list->addSpacing(12);
        list->addWidget(new LabeledField(s.tr(u"审批", u"Approval"), approvalRow));

        // The advanced fields start folded away.
        auto* advanced = new QWidget;
        advanced->setObjectName(QStringLiteral("bot-advanced"));
        auto* advancedLayout = new QVBoxLayout(advanced);
        advancedLayout->setContentsMargins(0, 0, 0, 0);
        handle_ = new TextField(motion);
        handle_->setObjectName(QStringLiteral("bot-handle"));
        handle_->setText(controller_->handle());
        // textEdited, unlike textChanged, is not emitted by setText(). rebuild() writes the
        // controller's handle into this field, and that must not come back as a handle the user
        // typed.
        connect(handle_, &QLineEdit::textEdited, controller_, &BotEditorController::setHandle);
        advancedLayout->addWidget(new LabeledField(QStringLiteral("@handle"), handle_));
        auto* hint =
            new TextLabel(s.tr(u"默认与名称相同，支持中文；想换一个写法时再改",
                               u"Same as the name by default, Chinese included; change it only if you want another"),
                          TextRole::bodySmall);
        hint->setWordWrap(true);
        hint->setColorSlot(ToneSlot::muted);
        advancedLayout->addWidget(hint);
        context_ = new TextField(motion);
        context_->setObjectName(QStringLiteral("bot-context"));
        // This is only a hint for on-screen keyboards: other characters can still be entered, and
        // the controller gets the field's text as it stands.
        context_->setInputMethodHints(Qt::ImhDigitsOnly);
        context_->setText(controller_->contextOverride());
        connect(context_, &QLineEdit::textChanged, controller_, &BotEditorController::setContextOverride);
        advancedLayout->addSpacing(8);
        advancedLayout->addWidget(new LabeledField(s.tr(u"上下文覆盖", u"Context override"), context_));
        advanced->setVisible(false);
        auto* toggle = new Button(s.tr(u"高级", u"Advanced"), Button::Variant::text);
        toggle->setObjectName(QStringLiteral("advanced-settings"));
        toggle->setTrailingIcon(Icon::named("expand_more"));
        // Folding only hides the fields. They keep their values and their connections to the
        // controller.
        toggle->onClick([advanced] { advanced->setVisible(!advanced->isVisible()); });
        list->addSpacing(8);
        list->addWidget(toggle, Qt::AlignLeft);
        list->addWidget(advanced);
    }

    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("bot-editor-error"));
    list->addWidget(error_);

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 8, 0, 0);
    // Only a record that already exists can be archived, be it a bot or a group.
    if (editMode) {
        archive_ = new DangerButton(s.tr(u"归档", u"Archive"));
        archive_->setObjectName(QStringLiteral("bot-archive"));
        connect(archive_, &QAbstractButton::clicked, this,
                [this] { detach(this, "archive", [this] { return archive(); }); });
        rowLayout->addWidget(archive_);
    }
    rowLayout->addStretch(1);
    saveButton_ = new Button(s.tr(u"保存", u"Save"), Button::Variant::filled);
    saveButton_->setObjectName(QStringLiteral("bot-save"));
    saveButton_->onClick([this] { detach(this, "save", [this] { return save(); }); });
    // Works on the save button, so it is made after it. rebuild() changes the button's label
    // through it.
    saveLabel_.emplace(saveButton_, motion, QStringLiteral("bot-saving"));
    rowLayout->addWidget(saveButton_);
    list->addWidget(row);
    setBody(list);

    connect(controller_, &BotEditorController::changed, this, &BotEditor::rebuild);
    // Creating needs the connection: the save follows the relay and the node.
    connect(&services_.models.session.onlineChanged(), &ValueCounter::changed, this, &BotEditor::rebuild);
    connect(&services_.models.session.languageChanged(), &ValueCounter::changed, this, &BotEditor::rebuild);
    // Groups have no approval field, and for a bot not yet made nothing is read here. While
    // permissionsLoaded() is false the approval menu stays disabled.
    if (editMode && !groupMode) detach(this, "approval settings", [this] { return controller_->loadPermissions(); });
    rebuild();
}

// Fills preview_ and the lists of faces and choices that rebuild() goes through later. Called
// once, for every mode but the group.
QWidget* BotEditor::buildAvatarPickers() {
    const ModelPageServices& s = services_.models;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The preview scales in whenever the colour or the shape changes (at once with reduced motion).
    auto* holder = new PreviewFrame;
    preview_ = new CatAvatar(s.motion, controller_->color(), controller_->shape(), 88, false, false, holder);
    preview_->setObjectName(QStringLiteral("avatar-preview"));
    preview_->move(0, 0);
    holder->setFace(preview_);
    column->addWidget(holder, 0, Qt::AlignHCenter);
    auto* scale = new Motion(s.motion.clock, 180, 180, holder);
    // The curve starts at zero, where rounding could give a scale just below it and mirror the
    // face; hence the clamp. Only a motion value of 1 counts as rest, since the eased scale
    // already passes 1 midway.
    connect(scale, &Motion::valueChanged, holder,
            [holder](double value) { holder->setScale(std::max(0.0, easeOutBack(value)), value >= 1); });
    // The colour and shape last shown, shared with the handler below. changed is not only about
    // the avatar, and without this comparison an unrelated change would replay the scale-in.
    auto face = std::make_shared<std::pair<QString, QString>>(controller_->color(), controller_->shape());
    PlatformLook* look = &s.motion.look;
    // Connected before the constructor connects rebuild(), so on a change the old face is hidden
    // before it takes the new colour or shape.
    connect(controller_, &BotEditorController::changed, scale, [this, scale, face, look, holder] {
        const std::pair<QString, QString> now{controller_->color(), controller_->shape()};
        if (now == *face) return;
        *face = now;
        if (look->reducedMotion()) {
            scale->setValue(1);
            return;
        }
        scale->setValue(0);
        // Hides the face right away, without relying on setValue(0) to emit valueChanged.
        holder->setScale(0, false);
        scale->forward();
    });

    std::vector<QWidget*> shapes;
    for (const auto& shape : BotEditorController::shapes()) {
        const QString value = QString::fromLatin1(shape.value);
        auto* face = new CatAvatar(s.motion, controller_->color(), value, 32);
        shapeFaces_.push_back(face);
        auto* choice = new AvatarChoice(s.motion, face, std::nullopt);
        choice->setObjectName(QStringLiteral("avatar-shape-") + value);
        choice->setToolTip(s.tr(shape.zh, shape.en));
        // clicked comes from the user alone, while setChecked() emits toggled. State written back
        // by rebuild() thus does not call the setter again.
        connect(choice, &QAbstractButton::clicked, controller_, [this, value] { controller_->setShape(value); });
        shapeChoices_.emplace_back(value, choice);
        shapes.push_back(choice);
    }
    // Eight targets of 44 pixels and seven gaps of 3 make a full row 352 + 21 = 373 wide.
    column->addWidget(wrappingRows(shapes, 8, 3));

    std::vector<QWidget*> colors;
    for (const QString& color : BotEditorController::colors()) {
        auto* choice = new AvatarChoice(s.motion, nullptr, swatch(color));
        choice->setObjectName(QStringLiteral("avatar-color-") + color);
        connect(choice, &QAbstractButton::clicked, controller_, [this, color] { controller_->setColor(color); });
        colorChoices_.emplace_back(color, choice);
        colors.push_back(choice);
    }
    // Eight to a row: the 380-wide row of the sixteen colours.
    auto* colorRows = wrappingRows(colors, 8, 4);
    // A full row is exactly this wide: eight targets of 44 and seven gaps of 4 make 352 + 28 =
    // 380.
    colorRows->setMaximumWidth(380);
    column->addWidget(colorRows, 0, Qt::AlignHCenter);
    return box;
}

// The first call that finds candidates makes a row for each; later calls only update those rows
// and the lead menu, so the set and order of the rows stay as first made.
void BotEditor::rebuildMembers() {
    if (!memberPanel_) return;
    auto* panel = static_cast<PanelGroup*>(memberPanel_);
    if (memberChecks_.empty()) {
        for (const Json& bot : controller_->candidates()) {
            const QString botId = json::text(json::at(bot, "botId"));
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("group-member-") + botId);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(16, 8, 16, 8);
            layout->addWidget(CatAvatar::of(services_.models.motion, bot, 32));
            auto* name = new TextLabel(json::text(json::at(bot, "displayName")), TextRole::bodyLarge);
            layout->addWidget(name, 1);
            auto* check = new CheckBox;
            check->setCheckable(true);
            check->setObjectName(QStringLiteral("group-member-check-") + botId);
            // Again clicked and not toggled, so the setChecked() calls below do not report back to
            // the controller.
            connect(check, &QAbstractButton::clicked, controller_,
                    [this, botId](bool on) { controller_->setMember(botId, on); });
            layout->addWidget(check);
            memberChecks_.emplace_back(botId, check);
            panel->addRow(row);
        }
    }
    const QStringList& members = controller_->members();
    for (const auto& [botId, check] : memberChecks_) {
        // The controller's list decides what is ticked, whatever the click itself left on the box.
        check->setChecked(members.contains(botId));
        check->setEnabled(!controller_->saving());
    }
    memberDots_->setCount(int(members.size()), BotEditorController::kMaxMembers);
    std::vector<MenuSelect::Option> options;
    // Going through the candidates and not the members keeps the menu in the order of the rows,
    // and offers only bots that are ticked.
    for (const Json& bot : controller_->candidates()) {
        const QString botId = json::text(json::at(bot, "botId"));
        if (members.contains(botId)) options.emplace_back(botId, json::text(json::at(bot, "displayName")));
    }
    lead_->setOptions(std::move(options));
    // Set after the options, so that the lead is already among them. Without a lead the value is
    // an invalid QVariant.
    lead_->setValue(controller_->leadBotId() ? QVariant(*controller_->leadBotId()) : QVariant());
}

// Brings existing widgets in line with the controller and the session; apart from the member rows
// it makes none. It runs on each change, so it must leave text that is being typed alone.
void BotEditor::rebuild() {
    const BotEditorController& c = *controller_;
    const ModelPageServices& s = services_.models;
    if (archivePick_) {
        const std::optional<Json> archive = c.archive();
        archivePick_->setText(archive ? json::text(json::at(*archive, "name"))
                                      : s.tr(u"选择 .tar.gz 文件", u"Choose .tar.gz file"));
        archivePick_->setEnabled(!c.saving());
    }
    if (preview_) {
        preview_->setColor(c.color());
        preview_->setShape(c.shape());
        for (CatAvatar* face : shapeFaces_) face->setColor(c.color());
        // No button group links the choices: comparing each with the controller's value is what
        // leaves one ticked.
        for (const auto& [value, choice] : shapeChoices_) choice->setChecked(value == c.shape());
        for (const auto& [value, choice] : colorChoices_) choice->setChecked(value == c.color());
    }
    name_->setEnabled(!c.saving());
    if (memberPanel_) rebuildMembers();
    if (selection_) selection_->setEnabled(!c.saving());
    if (approval_) {
        approval_->setValue(c.approvalMode());
        approval_->setEnabled(c.permissionsLoaded() && !c.saving());
        reloadApproval_->setVisible(!c.permissionsLoaded());
    }
    // setText() would move the cursor to the end, so the field is written only when the
    // controller's handle differs from it, and typing in the middle is not disturbed.
    if (handle_ && handle_->text() != c.handle()) handle_->setText(c.handle());
    if (handle_) handle_->setEnabled(!c.saving());
    if (context_) context_->setEnabled(!c.saving());
    error_->setText(modelText(c.notice(), s.session.zh()));
    if (archive_) archive_->setEnabled(!c.saving());
    // The page cannot be left while a save or an archive runs.
    if (auto* leading = findChild<QWidget*>(QStringLiteral("app-page-leading"))) leading->setEnabled(!c.saving());
    saveButton_->setEnabled(c.saveEnabled());
    // While saving the button shows its shining working text instead of its label.
    const std::optional<QString> working = !c.saving()   ? std::nullopt
                                           : c.editing() ? std::optional(s.tr(u"正在保存…", u"Saving…"))
                                                         : std::optional(s.tr(u"创建中…", u"Creating…"));
    saveLabel_->show(s.tr(u"保存", u"Save"), working);
}

// Tests saveEnabled() itself, so a call while saving is not allowed ends at once.
QCoro::Task<void> BotEditor::save() {
    if (!controller_->saveEnabled()) co_return;
    const QPointer<BotEditor> self(this);
    const BotEditorController::SaveResult result = co_await controller_->save();
    // The page may have been destroyed during the wait, so self is tested before any member is
    // used. A result without close leaves the form open with its values.
    if (!self || !result.close) co_return;
    // Copied to a local because closing may destroy the page, and done_ with it, before the
    // callback runs.
    const std::function<void()> done = done_;
    // A conversation in the result is handed to whoever opened the page; otherwise the page result
    // is empty.
    closePage(this, result.conversation ? PageResult(*result.conversation) : PageResult());
    if (done) done();
}

QCoro::Task<void> BotEditor::archive() {
    const QPointer<BotEditor> self(this);
    // Refers into the page, so it is used only before the first wait.
    const ModelPageServices& s = services_.models;
    AlertDialogSpec spec;
    spec.title = group() ? s.tr(u"归档此群聊？", u"Archive this group?") : s.tr(u"归档此 Bot？", u"Archive this Bot?");
    spec.text = controller_->name();
    spec.buttons = {s.tr(u"取消", u"Cancel"), s.tr(u"归档", u"Archive")};
    spec.key = QStringLiteral("archive-confirm");
    const int answer = co_await showAlertDialog(this, std::move(spec));
    // The answer is compared with the index of the button: 0 is cancel and 1 is archive. Any other
    // answer counts as a refusal too.
    if (!self || answer != 1) co_return;
    const bool closed = co_await controller_->archiveRecord();
    // A record that was not archived leaves the page open; the page itself may also have gone
    // during this second wait, so it is tested again.
    if (!self || !closed) co_return;
    const std::function<void()> done = done_;
    closePage(this);
    if (done) done();
}

} // namespace vudozor
