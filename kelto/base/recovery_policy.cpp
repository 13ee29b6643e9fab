#include "recovery_policy.hpp"

#include <algorithm>
#include <array>

#include "kelto/script.hpp"
#include "kelto/url.hpp"

namespace kelto {

std::chrono::seconds retry_delay(int failures) {
    constexpr int kMaximum = 60;
    int seconds = 1;
    for (int i = 0; i < std::max(failures, 1) && seconds < kMaximum; ++i) {
        seconds *= 2;
    }
    return std::chrono::seconds(std::min(seconds, kMaximum));
}

bool retries_server_answer(int status, bool retrying) {
    if (status == 502 || status == 503 || status == 504) {
        return true;
    }
    return retrying && status >= 500 && status <= 599;
}

bool back_is_the_players(std::string_view shown_url, std::string_view home_url) {
    // A page without an origin (about:blank, which the offline page is on WebView2) is no other site.
    const auto home = origin_of(home_url);
    const auto shown = origin_of(shown_url);
    return home && shown && *shown != *home;
}

bool CrashHistory::record(std::chrono::steady_clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= kWindow) {
        ends_.pop_front();
    }
    ends_.push_back(now);
    return static_cast<int>(ends_.size()) >= kLimit;
}

bool Stall::report(Clock::time_point now) {
    if (!since_ || now - last_ > kGap) {
        since_ = now;
        ask_at_ = now + kAskAfter;
        asking_ = false;
    }
    last_ = now;
    if (asking_ || now < ask_at_) {
        return false;
    }
    asking_ = true;
    return true;
}

void Stall::waited(Clock::time_point now) {
    asking_ = false;
    ask_at_ = now + kAskAfter;
}

void Stall::end() {
    since_.reset();
    asking_ = false;
}

namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string offline_page(std::string html, std::string_view reason, std::string_view retry_url) {
    // In a script element, "</script" ends the element whatever the quoting: every '<' of the
    // literal is written as an escape.
    std::string literal;
    for (char c : js_single_quoted(retry_url)) {
        if (c == '<') {
            literal += "\\x3c";
        } else {
            literal += c;
        }
    }
    // The reason first: the address is outside text and is not searched again.
    replace_all(html, "__KELTO_REASON__", reason);
    replace_all(html, "__KELTO_RETRY_URL__", literal);
    return html;
}

double next_zoom_level(double current, int direction) {
    static constexpr std::array<double, 17> kSteps = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                      1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
    constexpr double kSlack = 0.001;  // levels read back from an engine may be off in the last digits
    if (direction > 0) {
        const auto next =
            std::find_if(kSteps.begin(), kSteps.end(), [&](double step) { return step > current + kSlack; });
        return next == kSteps.end() ? kSteps.back() : *next;
    }
    if (direction < 0) {
        const auto next = std::find_if(kSteps.rbegin(), kSteps.rend(),
                                       [&](double step) { return step < current - kSlack; });
        return next == kSteps.rend() ? kSteps.front() : *next;
    }
    return current;
}

}  // namespace kelto
