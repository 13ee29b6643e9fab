// The opener facility: opens URLs in the default browser, and can take over link clicks that would
// open a new browsing context, so that they go to the default browser instead.
#pragma once

#include <string_view>
#include <vector>

#include "kelto/shell.hpp"

namespace kelto {

class OpenerFacility final : public Facility {
  public:
    explicit OpenerFacility(bool link_handling) : link_handling_(link_handling) {}

    std::string_view name() const override { return "opener"; }
    void attach(const ShellHandle& shell) override { config_ = &shell.config(); }
    std::vector<PageScript> page_scripts() const override;
    std::optional<CommandResult> handle_command(std::string_view command, const CommandArgs& args) override;

  private:
    bool link_handling_;
    const BuiltInConfig* config_ = nullptr;  // owned by the shell, which also owns this facility
};

}  // namespace kelto
