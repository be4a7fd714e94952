# The data-folder scripts of the sample data, from the CRLF texts of sample/scripts (laid out as in the
# data folder): the effect and weather scripts go into the boot bank <build>/Data/Boot/Datas.bnk, which
# the game asks first; the radio and leaderboard scripts are plain files of the data folder.
set(MRV_SAMPLE_SCRIPTS_SOURCE ${PROJECT_SOURCE_DIR}/sample/scripts)
set(MRV_SAMPLE_DATA_OUTPUT ${CMAKE_BINARY_DIR}/Data)
set(mrv_sample_boot_files FX/HDRIConf.ini FX/Weather.ini FX/Weather_HDRI.ini FX/WeatherDesc.ini FX/FX.ini)
set(mrv_sample_plain_files Sound/Radio/Radio.ini Database/Leaderboards.ini)

list(TRANSFORM mrv_sample_boot_files PREPEND ${MRV_SAMPLE_SCRIPTS_SOURCE}/ OUTPUT_VARIABLE mrv_sample_boot_sources)
add_custom_command(
  OUTPUT ${MRV_SAMPLE_DATA_OUTPUT}/Boot/Datas.bnk
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MRV_SAMPLE_DATA_OUTPUT}/Boot
  COMMAND sampledata boot ${MRV_SAMPLE_DATA_OUTPUT}/Boot/Datas.bnk ${MRV_SAMPLE_SCRIPTS_SOURCE} ${mrv_sample_boot_files}
          > ${CMAKE_CURRENT_BINARY_DIR}/sample_boot.txt
  DEPENDS sampledata ${mrv_sample_boot_sources}
  COMMENT "Building the sample boot bank"
  VERBATIM)

set(mrv_sample_outputs ${MRV_SAMPLE_DATA_OUTPUT}/Boot/Datas.bnk)
foreach(file ${mrv_sample_plain_files})
  add_custom_command(
    OUTPUT ${MRV_SAMPLE_DATA_OUTPUT}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${MRV_SAMPLE_SCRIPTS_SOURCE}/${file} ${MRV_SAMPLE_DATA_OUTPUT}/${file}
    DEPENDS ${MRV_SAMPLE_SCRIPTS_SOURCE}/${file}
    COMMENT "Copying the sample ${file}"
    VERBATIM)
  list(APPEND mrv_sample_outputs ${MRV_SAMPLE_DATA_OUTPUT}/${file})
endforeach()
# The sample island from the text sources of sample/island: the level banks under Data/Level/<level>/,
# the car's banks under Data/Vehicules/ and the tyre bank Data/Physics/tires.bnk. The tool leaves every
# file whose bytes did not change as it was; its listing is the stamp the build compares with the sources.
# The shop's entry cut-scene comes from the cut-scene sources of sample/cinematics.
set(MRV_SAMPLE_ISLAND_SOURCE ${PROJECT_SOURCE_DIR}/sample/island)
file(GLOB mrv_sample_island_sources CONFIGURE_DEPENDS ${MRV_SAMPLE_ISLAND_SOURCE}/*.txt
     ${PROJECT_SOURCE_DIR}/sample/cinematics/*.txt)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/sample_island.txt
  COMMAND sampledata island ${MRV_SAMPLE_ISLAND_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT} > ${CMAKE_CURRENT_BINARY_DIR}/sample_island.txt
  DEPENDS sampledata ${mrv_sample_island_sources}
  COMMENT "Building the sample island"
  VERBATIM)
list(APPEND mrv_sample_outputs ${CMAKE_CURRENT_BINARY_DIR}/sample_island.txt)
# The sample mission files, from the texts of sample/challenges: Data/IGE/<name>.IGE, each rewritten only
# when its bytes change; the listing is the stamp the build compares with the sources.
set(MRV_SAMPLE_CHALLENGES_SOURCE ${PROJECT_SOURCE_DIR}/sample/challenges)
file(GLOB mrv_sample_challenge_sources CONFIGURE_DEPENDS ${MRV_SAMPLE_CHALLENGES_SOURCE}/*.txt)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/sample_challenges.txt
  COMMAND sampledata challenges ${MRV_SAMPLE_CHALLENGES_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT}
          > ${CMAKE_CURRENT_BINARY_DIR}/sample_challenges.txt
  DEPENDS sampledata ${mrv_sample_challenge_sources}
  COMMENT "Building the sample mission files"
  VERBATIM)
list(APPEND mrv_sample_outputs ${CMAKE_CURRENT_BINARY_DIR}/sample_challenges.txt)
# The interior banks of the show rooms, from the room sources of sample/interiors: Data/Interior/<name>.bnk;
# the listing is the stamp the build compares with the sources.
set(MRV_SAMPLE_INTERIORS_SOURCE ${PROJECT_SOURCE_DIR}/sample/interiors)
file(GLOB mrv_sample_interior_sources CONFIGURE_DEPENDS ${MRV_SAMPLE_INTERIORS_SOURCE}/*.txt)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/sample_interiors.txt
  COMMAND sampledata interiors ${MRV_SAMPLE_INTERIORS_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT}
          > ${CMAKE_CURRENT_BINARY_DIR}/sample_interiors.txt
  DEPENDS sampledata ${mrv_sample_interior_sources}
  COMMENT "Building the sample interior banks"
  VERBATIM)
list(APPEND mrv_sample_outputs ${CMAKE_CURRENT_BINARY_DIR}/sample_interiors.txt)
# The vehicle sound banks, from the texts of sample/sound: Data/Sound/Vehicules/Common.bnk and one
# <name>_audio.bnk a car; the listing is the stamp the build compares with the sources.
set(MRV_SAMPLE_SOUND_SOURCE ${PROJECT_SOURCE_DIR}/sample/sound)
file(GLOB mrv_sample_sound_sources CONFIGURE_DEPENDS ${MRV_SAMPLE_SOUND_SOURCE}/*.txt)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/sample_sound.txt
  COMMAND sampledata sound ${MRV_SAMPLE_SOUND_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT} > ${CMAKE_CURRENT_BINARY_DIR}/sample_sound.txt
  DEPENDS sampledata ${mrv_sample_sound_sources}
  COMMENT "Building the sample vehicle sound banks"
  VERBATIM)
list(APPEND mrv_sample_outputs ${CMAKE_CURRENT_BINARY_DIR}/sample_sound.txt)
# The sample voices (the police radio's and the cut-scenes' lines), one tone a file name of sample/voices/voices.txt: Data/Sound/Voices/<ll>/*.wav.
set(MRV_SAMPLE_VOICES_SOURCE ${PROJECT_SOURCE_DIR}/sample/voices)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/sample_voices.txt
  COMMAND sampledata voices ${MRV_SAMPLE_VOICES_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT} > ${CMAKE_CURRENT_BINARY_DIR}/sample_voices.txt
  DEPENDS sampledata ${MRV_SAMPLE_VOICES_SOURCE}/voices.txt
  COMMENT "Building the sample voices"
  VERBATIM)
list(APPEND mrv_sample_outputs ${CMAKE_CURRENT_BINARY_DIR}/sample_voices.txt)
# The avatar banks, from sample/avatars/avatars.txt: Data/Avatar/COMMON_BODIES.bnk, the common clothes
# bank and one bank a brand item under Data/Avatar/CLOTHES/; the preset banks Data/Avatar/CONFIG/STYLES.bnk
# and PNJ.bnk from the sources of sample/avatars/styles and pnj; the listing is the stamp the build compares.
set(MRV_SAMPLE_AVATARS_SOURCE ${PROJECT_SOURCE_DIR}/sample/avatars)
file(GLOB mrv_sample_avatar_presets CONFIGURE_DEPENDS ${MRV_SAMPLE_AVATARS_SOURCE}/styles/*.txt
     ${MRV_SAMPLE_AVATARS_SOURCE}/pnj/*.txt)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/sample_avatars.txt
  COMMAND sampledata avatars ${MRV_SAMPLE_AVATARS_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT} > ${CMAKE_CURRENT_BINARY_DIR}/sample_avatars.txt
  DEPENDS sampledata ${MRV_SAMPLE_AVATARS_SOURCE}/avatars.txt ${mrv_sample_avatar_presets}
  COMMENT "Building the sample avatar banks"
  VERBATIM)
list(APPEND mrv_sample_outputs ${CMAKE_CURRENT_BINARY_DIR}/sample_avatars.txt)
# The AI's configuration and personalities, from the plain texts of sample/ai, enciphered as shipped.
set(MRV_SAMPLE_AI_SOURCE ${PROJECT_SOURCE_DIR}/sample/ai)
add_custom_command(
  OUTPUT ${MRV_SAMPLE_DATA_OUTPUT}/Database/AIConfig.xml ${MRV_SAMPLE_DATA_OUTPUT}/Database/AIBotPers.xml
  COMMAND sampledata ai ${MRV_SAMPLE_AI_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT} > ${CMAKE_CURRENT_BINARY_DIR}/sample_ai.txt
  DEPENDS sampledata ${MRV_SAMPLE_AI_SOURCE}/AIConfig.xml ${MRV_SAMPLE_AI_SOURCE}/AIBotPers.xml
  COMMENT "Building the sample AI files"
  VERBATIM)
list(APPEND mrv_sample_outputs ${MRV_SAMPLE_DATA_OUTPUT}/Database/AIConfig.xml ${MRV_SAMPLE_DATA_OUTPUT}/Database/AIBotPers.xml)

# The effect banks of sample/fx: Data/FX/radialblur.bnk, the radial blur's masks, the game fonts
# Data/FrontEnd/FontPlayers.bnk, the effect pictures of the shared render resources, the 3-D clouds, the
# sky dome, the map's globe, the sea's pictures and the river.
set(MRV_SAMPLE_FX_SOURCE ${PROJECT_SOURCE_DIR}/sample/fx)
set(mrv_sample_fx_outputs ${MRV_SAMPLE_DATA_OUTPUT}/FX/radialblur.bnk ${MRV_SAMPLE_DATA_OUTPUT}/FrontEnd/FontPlayers.bnk
    ${MRV_SAMPLE_DATA_OUTPUT}/FX/sun.bnk ${MRV_SAMPLE_DATA_OUTPUT}/FX/SkidMarks.bnk ${MRV_SAMPLE_DATA_OUTPUT}/FX/dome.bnk
    ${MRV_SAMPLE_DATA_OUTPUT}/FX/clouds.bnk ${MRV_SAMPLE_DATA_OUTPUT}/FX/Earth.bnk ${MRV_SAMPLE_DATA_OUTPUT}/FX/Ocean.bnk ${MRV_SAMPLE_DATA_OUTPUT}/FX/river.bnk
    ${MRV_SAMPLE_DATA_OUTPUT}/FX/setgrass.2DB ${MRV_SAMPLE_DATA_OUTPUT}/FX/setbush.2DB
    ${MRV_SAMPLE_DATA_OUTPUT}/FrontEnd/AllRes/LogoTexturePage.bnk ${MRV_SAMPLE_DATA_OUTPUT}/FrontEnd/AllRes/FlagPage.bnk)
add_custom_command(
  OUTPUT ${mrv_sample_fx_outputs}
  COMMAND sampledata fx ${MRV_SAMPLE_FX_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT} > ${CMAKE_CURRENT_BINARY_DIR}/sample_fx.txt
  DEPENDS sampledata ${MRV_SAMPLE_FX_SOURCE}/radialblur.txt ${MRV_SAMPLE_FX_SOURCE}/fonts.txt
          ${MRV_SAMPLE_FX_SOURCE}/pictures.txt ${MRV_SAMPLE_FX_SOURCE}/pages.txt
  COMMENT "Building the sample effect banks"
  VERBATIM)
list(APPEND mrv_sample_outputs ${mrv_sample_fx_outputs})

# One sample of each format the data tools read beside those above, in <build>/Data/Samples/: an XMB
# document, a material resource image, a physics package, a skeleton block and a clip block from
# sampledata, a ZC file of a script from zc, a VMF movie from vmf.
set(mrv_samples_output ${MRV_SAMPLE_DATA_OUTPUT}/Samples)
set(mrv_samples_vmf_source ${PROJECT_SOURCE_DIR}/sample/formats/Sample.vmf.txt)
add_custom_command(
  OUTPUT ${mrv_samples_output}/Sample.xmb ${mrv_samples_output}/Sample.2dm ${mrv_samples_output}/Sample.dhk
         ${mrv_samples_output}/Sample.xsb ${mrv_samples_output}/Sample.anm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${mrv_samples_output}
  COMMAND sampledata formats ${mrv_samples_output}
  DEPENDS sampledata
  COMMENT "Building the sample XMB document, resource image, physics package and animation blocks"
  VERBATIM)
add_custom_command(
  OUTPUT ${mrv_samples_output}/Sample.zc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${mrv_samples_output}
  COMMAND zc pack ${MRV_SAMPLE_SCRIPTS_SOURCE}/FX/FX.ini ${mrv_samples_output}/Sample.zc
  DEPENDS zc ${MRV_SAMPLE_SCRIPTS_SOURCE}/FX/FX.ini
  COMMENT "Building the sample ZC file"
  VERBATIM)
add_custom_command(
  OUTPUT ${mrv_samples_output}/Sample.vmf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${mrv_samples_output}
  COMMAND vmf build ${mrv_samples_output}/Sample.vmf ${mrv_samples_vmf_source}
  DEPENDS vmf ${mrv_samples_vmf_source}
  COMMENT "Building the sample VMF movie"
  VERBATIM)
list(APPEND mrv_sample_outputs ${mrv_samples_output}/Sample.xmb ${mrv_samples_output}/Sample.2dm
     ${mrv_samples_output}/Sample.dhk ${mrv_samples_output}/Sample.xsb ${mrv_samples_output}/Sample.anm ${mrv_samples_output}/Sample.zc ${mrv_samples_output}/Sample.vmf)

# The movies of sample/flash, each bank under HiRes and LowRes, and the common bank.
file(GLOB mrv_sample_flash_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sample/flash/*.vms)
set(mrv_sample_flash_outputs ${MRV_SAMPLE_DATA_OUTPUT}/Flash/common.bnk)
foreach(source ${mrv_sample_flash_sources})
  get_filename_component(movie ${source} NAME_WE)
  list(APPEND mrv_sample_flash_outputs ${MRV_SAMPLE_DATA_OUTPUT}/Flash/HiRes/${movie}.bnk
       ${MRV_SAMPLE_DATA_OUTPUT}/Flash/LowRes/${movie}.bnk)
endforeach()
add_custom_command(
  OUTPUT ${mrv_sample_flash_outputs}
  COMMAND sampledata flash ${PROJECT_SOURCE_DIR}/sample/flash ${MRV_SAMPLE_DATA_OUTPUT}/Flash
          > ${CMAKE_CURRENT_BINARY_DIR}/sample_flash.txt
  DEPENDS sampledata ${mrv_sample_flash_sources}
  COMMENT "Building the sample movies"
  VERBATIM)
list(APPEND mrv_sample_outputs ${mrv_sample_flash_outputs})

# The blueprint bank of the sample cars' drawings, from sample/blueprints/blueprints.txt.
set(mrv_sample_blueprints_source ${PROJECT_SOURCE_DIR}/sample/blueprints/blueprints.txt)
set(mrv_sample_blueprints_bank ${MRV_SAMPLE_DATA_OUTPUT}/FrontEnd/AllRes/blueprints.bnk)
add_custom_command(
  OUTPUT ${mrv_sample_blueprints_bank}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MRV_SAMPLE_DATA_OUTPUT}/FrontEnd/AllRes
  COMMAND sampledata blueprints ${mrv_sample_blueprints_source} ${mrv_sample_blueprints_bank}
          > ${CMAKE_CURRENT_BINARY_DIR}/sample_blueprints.txt
  DEPENDS sampledata ${mrv_sample_blueprints_source}
  COMMENT "Building the sample blueprint bank"
  VERBATIM)
list(APPEND mrv_sample_outputs ${mrv_sample_blueprints_bank})

# The sample car's gauge bank, from sample/gauges/Hud01.txt, under both resolutions.
set(mrv_sample_gauges_source ${PROJECT_SOURCE_DIR}/sample/gauges/Hud01.txt)
set(mrv_sample_gauges_banks ${MRV_SAMPLE_DATA_OUTPUT}/FrontEnd/HiRes/Gauges/Hud01.bnk
                            ${MRV_SAMPLE_DATA_OUTPUT}/FrontEnd/LowRes/Gauges/Hud01.bnk)
add_custom_command(
  OUTPUT ${mrv_sample_gauges_banks}
  COMMAND sampledata gauges ${mrv_sample_gauges_source} ${MRV_SAMPLE_DATA_OUTPUT}/FrontEnd
          > ${CMAKE_CURRENT_BINARY_DIR}/sample_gauges.txt
  DEPENDS sampledata ${mrv_sample_gauges_source}
  COMMENT "Building the sample gauge banks"
  VERBATIM)
list(APPEND mrv_sample_outputs ${mrv_sample_gauges_banks})

# The camera sets "Database/Cameras.bin" (the game asks for "DataBase/Cameras.bin"; paths resolve
# without regard to case), from sample/cameras/Cameras.txt.
set(mrv_sample_cameras_source ${PROJECT_SOURCE_DIR}/sample/cameras/Cameras.txt)
add_custom_command(
  OUTPUT ${MRV_SAMPLE_DATA_OUTPUT}/Database/Cameras.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MRV_SAMPLE_DATA_OUTPUT}/Database
  COMMAND cameras build ${MRV_SAMPLE_DATA_OUTPUT}/Database/Cameras.bin ${mrv_sample_cameras_source}
  DEPENDS cameras ${mrv_sample_cameras_source}
  COMMENT "Building the sample camera sets"
  VERBATIM)
list(APPEND mrv_sample_outputs ${MRV_SAMPLE_DATA_OUTPUT}/Database/Cameras.bin)

# The seated figures' IK offsets "Database/IKOffsetDB.bin" (asked for as "DataBase/IKOffsetDB.bin"),
# from sample/ik/IKOffsetDB.txt.
set(mrv_sample_ik_source ${PROJECT_SOURCE_DIR}/sample/ik/IKOffsetDB.txt)
add_custom_command(
  OUTPUT ${MRV_SAMPLE_DATA_OUTPUT}/Database/IKOffsetDB.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MRV_SAMPLE_DATA_OUTPUT}/Database
  COMMAND ikdb build ${MRV_SAMPLE_DATA_OUTPUT}/Database/IKOffsetDB.bin ${mrv_sample_ik_source}
  DEPENDS ikdb ${mrv_sample_ik_source}
  COMMENT "Building the sample IK offsets"
  VERBATIM)
list(APPEND mrv_sample_outputs ${MRV_SAMPLE_DATA_OUTPUT}/Database/IKOffsetDB.bin)

# The particles bank Data/FX/particles.bnk: its pictures and materials, and one .PRT file for each
# particle description of sample/fx/particles.
set(MRV_SAMPLE_PARTICLES_SOURCE ${PROJECT_SOURCE_DIR}/sample/fx/particles)
file(GLOB mrv_sample_particle_sources CONFIGURE_DEPENDS ${MRV_SAMPLE_PARTICLES_SOURCE}/*.txt)
add_custom_command(
  OUTPUT ${MRV_SAMPLE_DATA_OUTPUT}/FX/particles.bnk
  COMMAND sampledata particles ${MRV_SAMPLE_PARTICLES_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT}
          > ${CMAKE_CURRENT_BINARY_DIR}/sample_particles.txt
  DEPENDS sampledata ${mrv_sample_particle_sources}
  COMMENT "Building the sample particles bank"
  VERBATIM)
list(APPEND mrv_sample_outputs ${MRV_SAMPLE_DATA_OUTPUT}/FX/particles.bnk)
# The collision sounds Data/Sound/Physics/SFXConfig.bin and Samples.bnk, from sample/sound/physics/SFXConfig.txt.
set(MRV_SAMPLE_PHYSICS_SOUND_SOURCE ${PROJECT_SOURCE_DIR}/sample/sound/physics)
add_custom_command(
  OUTPUT ${MRV_SAMPLE_DATA_OUTPUT}/Sound/Physics/SFXConfig.bin ${MRV_SAMPLE_DATA_OUTPUT}/Sound/Physics/Samples.bnk
  COMMAND sampledata physicssound ${MRV_SAMPLE_PHYSICS_SOUND_SOURCE} ${MRV_SAMPLE_DATA_OUTPUT}
          > ${CMAKE_CURRENT_BINARY_DIR}/sample_physics_sound.txt
  DEPENDS sampledata ${MRV_SAMPLE_PHYSICS_SOUND_SOURCE}/SFXConfig.txt
  COMMENT "Building the sample collision sounds"
  VERBATIM)
list(APPEND mrv_sample_outputs ${MRV_SAMPLE_DATA_OUTPUT}/Sound/Physics/SFXConfig.bin)

add_custom_target(sample_data ALL DEPENDS ${mrv_sample_outputs})

# The app tests run the script runners on this data folder: built first and told where it is, unless
# the tree takes the one another tree made (MRV_SAMPLE_DATA_FROM).
function(mrv_app_test_uses_sample_data)
  if(TARGET test_app)
    if(MRV_SAMPLE_DATA_FROM)
      target_compile_definitions(test_app PRIVATE MRV_SAMPLE_DATA_DIR="${MRV_SAMPLE_DATA_FROM}/")
    else()
      add_dependencies(test_app sample_data)
      target_compile_definitions(test_app PRIVATE MRV_SAMPLE_DATA_DIR="${CMAKE_BINARY_DIR}/Data/")
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL mrv_app_test_uses_sample_data)
