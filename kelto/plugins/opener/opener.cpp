#include "kelto/opener.hpp"

#include "kelto/acl.hpp"
#include "kelto/process.hpp"
#include "link_handling.hpp"

namespace kelto {

// A primary-button click that the page has not handled, without Meta or Alt, on the nearest link
// with an address, that would open a new browsing context (target "_blank", or Ctrl/Shift held) and
// whose scheme the default handler takes: the click is cancelled and the opener asked to open the
// URL. Pages without the internal call function (every page outside the internal origin) cannot ask:
// there the click is left to the engine, whose request for a new window goes to the window's
// new-window hook.
const std::string_view kLinkHandlingScript = R"JS((() => {
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.getAttribute('href')) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    const internals = window.__KELTO_INTERNALS__;
    if (!internals) return;
    let url;
    try { url = new URL(anchor.href, document.baseURI); } catch (_) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    internals.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();)JS";

std::vector<PageScript> OpenerFacility::page_scripts() const {
    if (!link_handling_) {
        return {};
    }
    return {PageScript{std::string(kLinkHandlingScript), false}};
}

std::optional<CommandResult> OpenerFacility::handle_command(std::string_view command,
                                                            const CommandArgs& args) {
    if (command != "open_url") {
        return std::nullopt;  // reveal_item_in_dir and open_path are not implemented here
    }
    auto it = args.find("url");
    const auto* url = it == args.end() ? nullptr : std::get_if<std::string>(&it->second);
    if (url == nullptr) {
        return std::unexpected(std::string("invalid args `url` for command `open_url`"));
    }
    if (config_ == nullptr) {
        return std::unexpected(std::string("the opener is not attached to a shell"));
    }
    if (auto allowed = check_opener_url(config_->permissions, *url); !allowed) {
        return std::unexpected(allowed.error());
    }
    if (!open_in_default_browser(*url)) {
        return std::unexpected("Failed to open url " + *url);
    }
    return std::string("null");
}

}  // namespace kelto
