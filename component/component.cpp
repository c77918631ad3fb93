// The component library is the application's objects linked whole; the
// exported entry points live with the installer.
