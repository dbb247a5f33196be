#pragma once

// A press of a row's button, the same in every front-end: the input field's text is checked,
// each message is shown in a box of its own, the next only once the one before is closed, and
// after the last the verdict, if there is one, is written into the result field and told to
// screen readers. A front-end supplies only how it does each of these with its own controls.

#include "check.h"
#include "form1_description.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace form1 {

// Called by a box's presenter once the box is closed. A desktop box blocks until then, so it is
// called at once after it; the page's box does not, so it is kept until the box closes.
using WhenClosed = std::function<void()>;

template <typename T>
concept Presenter = requires(T presenter, std::string_view field, std::u16string_view text,
                             WhenClosed whenClosed)
{
    {
        presenter.text(field)
        } -> std::convertible_to<std::u16string>;
    presenter.showBox(text, std::move(whenClosed));
    // The field shows the verdict from its first letter, even where it is narrower.
    presenter.write(field, text);
    presenter.announce(field, text);
};

namespace pressing {

template <Presenter P>
void showFrom(std::size_t box, std::shared_ptr<const checks::Outcome> outcome,
              const ParameterRow &row, P &presenter)
{
    if (box < outcome->messages.size()) {
        const std::u16string_view message = outcome->messages[box];
        presenter.showBox(message, [box, outcome = std::move(outcome), &row, &presenter] {
            showFrom(box + 1, outcome, row, presenter);
        });
        return;
    }
    if (outcome->verdict) {
        presenter.write(row.result, *outcome->verdict);
        presenter.announce(row.result, *outcome->verdict);
    }
}

} // namespace pressing

// The presenter must last until the last box is closed.
template <Presenter P> void press(const ParameterRow &row, P &presenter)
{
    auto outcome = std::make_shared<const checks::Outcome>(
        checks::check(row.parameter, presenter.text(row.input)));
    pressing::showFrom(0, std::move(outcome), row, presenter);
}

} // namespace form1
