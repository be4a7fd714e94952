# The sample database: the table and language texts of sample/database made into
# <build>/Data/Database/DB.bnk and DB_<lang>.bnk: the system script names "Data/" as the data root, and
# the game runs from <build>.
set(MRV_SAMPLE_DATABASE_SOURCE ${PROJECT_SOURCE_DIR}/sample/database)
set(MRV_SAMPLE_DATABASE_OUTPUT ${CMAKE_BINARY_DIR}/Data/Database)
file(GLOB_RECURSE mrv_sample_database_texts CONFIGURE_DEPENDS ${MRV_SAMPLE_DATABASE_SOURCE}/*)
add_custom_command(
  OUTPUT ${MRV_SAMPLE_DATABASE_OUTPUT}/DB.bnk
  COMMAND dbtool build ${MRV_SAMPLE_DATABASE_OUTPUT} ${MRV_SAMPLE_DATABASE_SOURCE} > ${CMAKE_CURRENT_BINARY_DIR}/sample_database.txt
  DEPENDS dbtool ${mrv_sample_database_texts}
  COMMENT "Building the sample database"
  VERBATIM)
add_custom_target(sample_database ALL DEPENDS ${MRV_SAMPLE_DATABASE_OUTPUT}/DB.bnk)
