// filter/host_settings.h -- off Windows, the module's side of the records a host holds
// through filter/host_api.h.
#pragma once

namespace quorvane {

// At detach: releases every record a host created and has not released.
void releaseHostSettings() noexcept;

}  // namespace quorvane
