/*
 * Turns the ValidatedEdit rule into a Qt validator, so the edit refuses input the rule calls
 * invalid. Each time the text changes, the tool tip is set to the rule's explanation of the new
 * text.
 */
#include "app/ValidatedLineEdit.h"

namespace qv {

QValidator::State ValidatedLineEdit::Validator::validate(QString& input, int& pos) const {
    Q_UNUSED(pos);
    switch (m_rule.check(input)) {
    case ValidatedEdit::State::Acceptable:
        return QValidator::Acceptable;
    case ValidatedEdit::State::Intermediate:
        return QValidator::Intermediate;
    case ValidatedEdit::State::Invalid:
        break;
    }
    return QValidator::Invalid;
}

ValidatedLineEdit::ValidatedLineEdit(ValidatedEdit::Kind kind, QWidget* parent)
    : QLineEdit(parent), m_rule(kind) {
    // The validator references m_rule and is parented to this edit, so neither outlives the other.
    setValidator(new Validator(m_rule, this));
    setPlaceholderText(m_rule.placeholder());
    connect(this, &QLineEdit::textChanged, this, &ValidatedLineEdit::updateHint);
}

void ValidatedLineEdit::updateHint() { setToolTip(m_rule.problem(text())); }

} // namespace qv
