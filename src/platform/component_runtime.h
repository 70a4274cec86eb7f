// The process's ODBC environment, set up and torn down around the whole run.
#ifndef GRADE_MIGRATE_PLATFORM_COMPONENT_RUNTIME_H_
#define GRADE_MIGRATE_PLATFORM_COMPONENT_RUNTIME_H_

namespace grade_migrate {

// Allocates the ODBC environment handle (ODBC 3 behaviour) that every
// connection of the process is made from. reserved must be null. A second call
// while initialised does nothing. Throws std::runtime_error when the driver
// manager cannot allocate it.
void CoInitialize(void* reserved);

// Frees the environment handle. Every connection must be released before.
// Never throws; does nothing when not initialised.
void CoUninitialize();

// The environment handle (an SQLHENV, which is a void pointer); throws
// std::logic_error before CoInitialize.
void* OdbcEnvironment();

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_COMPONENT_RUNTIME_H_
