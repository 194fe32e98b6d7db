#pragma once

#include <QString>

namespace vudozor {

// What the model pages' controllers say on their own, as codes; the views word them through
// modelText. A failure of the node or the relay is shown as its own text instead (`raw`).
enum class ModelText {
    none,
    // The notice's detail is shown as it is (an error's text, a node's warning or detail).
    raw,
    noModelSources,
    noAvailableModels,
    catalogUnavailable,
    connectionTestPassed,
    chooseModel,
    enterPositiveInteger,
    botMissing,
    chooseProfileArchive,
    noDirectConversation,
};

// A line a controller shows: a code, with the text it carries for `raw`.
struct ModelNotice {
    ModelText code = ModelText::none;
    QString detail;

    static ModelNotice of(ModelText code) { return {code, {}}; }
    // A text from outside; an empty one is no notice.
    static ModelNotice rawText(QString text) {
        return text.isEmpty() ? ModelNotice{} : ModelNotice{ModelText::raw, std::move(text)};
    }
    bool empty() const { return code == ModelText::none; }
    bool operator==(const ModelNotice&) const = default;
};

// The words of a code in the language of the moment ("" for none, the detail for raw).
QString modelText(const ModelNotice& notice, bool zh);
QString modelText(ModelText code, bool zh);

} // namespace vudozor
