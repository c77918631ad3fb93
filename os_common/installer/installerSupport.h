// Failure helpers of the installer's steps: every step reports failure by an
// installer exit exception whose detail is the step's words.
#pragma once

#include "os_common/installer/installer.h"

#include <exception>
#include <string>

namespace VelaComponent {
namespace InstallerSupport {

// Raises DependencyOrToolException wrapping the caught exception, with the
// detail appended.
[[noreturn]] void Wrap(const std::exception& caught, const std::string& detail);

// Runs the work; an installer exit exception passes unchanged, any other
// std::exception becomes DependencyOrToolException with the detail.
template <typename Work>
auto Guard(const std::string& detail, Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const Installer::InstallerExitException&) {
        throw;
    } catch (const std::exception& caught) {
        Wrap(caught, detail);
    }
}

} // namespace InstallerSupport
} // namespace VelaComponent

// Raises DependencyOrToolException with the raise site and the detail.
#define INSTALLER_FAIL(details) VELA_THROW_DETAIL(VelaComponent::Installer::DependencyOrToolException, details)
