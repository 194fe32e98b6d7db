#pragma once

#include <QString>
#include <QStringView>

#include <utility>

namespace vudozor {

// A value the node sends as text and the client tells apart by an enum. The text is kept as it
// came: a text this build does not know reads as E::unknown and is written back unchanged, so
// a newer node's values survive the content cache and are still shown as they are.
//
// Text gives the one table's text of a value ("" for unknown); FromText the value of a text
// (unknown when none has it).
template <typename E, QString (*Text)(E), E (*FromText)(QStringView)>
class CodedText {
public:
    CodedText() = default;
    CodedText(E value) : value_(value), text_(Text(value)) {}
    explicit CodedText(QString text) : value_(FromText(text)), text_(std::move(text)) {}

    E value() const { return value_; }
    const QString& text() const { return text_; }
    bool known() const { return value_ != E::unknown; }

    friend bool operator==(const CodedText& a, E b) { return a.value_ == b; }
    // Two unknown values are equal only when they came as the same text.
    friend bool operator==(const CodedText& a, const CodedText& b) { return a.text_ == b.text_; }

private:
    E value_ = E::unknown;
    QString text_;
};

} // namespace vudozor
