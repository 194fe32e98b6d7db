#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_page_services.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace vudozor {

class AsyncPane;

// The texts of the model information rows from a "models.info" answer; "—" for what is missing.
struct ModelInformationTexts {
    QString model;
    QString effectiveContext;
    QString detectedMaxOutput;
    bool compressionOn = false;
    QString compressionCount;

    static ModelInformationTexts of(const Json& info);
};

// The section of a bot's details with the model the bot runs, the context in force, the detected
// output limit and the automatic context compression; its rows open the bot model page, after
// which the section loads again.
class ModelInformation : public QWidget {
    Q_OBJECT
public:
    ModelInformation(ModelPageServices services, QString botId, QWidget* parent = nullptr);

    AsyncPane* pane() const { return pane_; }
    // Pushes the bot model page and loads again once it is closed, saved or not.
    QCoro::Task<void> edit();

private:
    QWidget* build(QWidget* current, const Json& data);

    ModelPageServices services_;
    QString botId_;
    AsyncPane* pane_;
    bool expanded_ = false;
};

} // namespace vudozor
