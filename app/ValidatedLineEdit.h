#pragma once
// The validated edit of the pages: a line edit that takes only the
// characters its kind of value can hold (times, dates, numbers), shows the
// expected shape as a placeholder and explains a value it cannot accept in
// its tool tip. The page model decides whether the value is saved.

#include "explorer/ValidatedEdit.h"

#include <QLineEdit>
#include <QValidator>

namespace qv {

class ValidatedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ValidatedLineEdit(ValidatedEdit::Kind kind, QWidget* parent = nullptr);

    ValidatedEdit& rule() { return m_rule; }
    const ValidatedEdit& rule() const { return m_rule; }
    bool isAcceptable() const { return m_rule.isAcceptable(text()); }

private:
    class Validator : public QValidator {
    public:
        explicit Validator(const ValidatedEdit& rule, QObject* parent)
            : QValidator(parent), m_rule(rule) {}
        State validate(QString& input, int& pos) const override;

    private:
        const ValidatedEdit& m_rule;
    };

    void updateHint();

    ValidatedEdit m_rule;
};

} // namespace qv
