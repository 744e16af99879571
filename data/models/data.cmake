# The models: every shape the level loader names, the player's aircraft,
# the aircraft of the thirteen computer-flown types, ground units, sites,
# buildings, runway pieces, a bridge, ships and the landing base. pakbuild
# compiles each source into a ".pak" beside the game, where the file layer
# finds it on disk; their textures are made by pakbuild and carried inside,
# but for the cockpit's six screen pictures, which the player's aircraft
# imports from cockpitgen's drawings in the game folder.
set(MODEL_SRC ${CMAKE_CURRENT_LIST_DIR})
file(GLOB MODEL_INCLUDES CONFIGURE_DEPENDS ${MODEL_SRC}/*.inc)

set(GYRFIN_MODELS
  # Fixed shapes of every level: weapons, trail, wrecks, effects.
  sidewind amraam strail husk1 husk2 husk3 husk4 flames fsmoke debris
  bullet jdam chaff flare ex1 ex2 ex5 ex4 ex6 splash1 splash2 splash3 flak
  # Single-player shapes: the ejection seat, the pilot and parachute in
  # every pose, the pilot's shadow.
  seat par_h00a par_h00b par_h01 par_h02 par_h03 par_h04 par_h05 par_h06
  par_h07 par_h08 par_h09 splat
  # Sun and moon with their flare frames.
  sun moon
  # The player's aircraft.
  gyrfin
  # Computer-flown aircraft, types 0 to 12.
  fgt_ace fgt_a fgt_b fgt_c fgt_d fgt_e fgt_f fgt_g transprt bomber
  heli_atk vtol heli_trn
  # Ground units and sites.
  aaa flakgun samsite samlnch tank truck
  # Buildings, airfield and structures.
  hangar tower bldg1 bldg2 fueltank factory bunker radar house
  runway taxiway airbase bridge rwyend rwymid
  # Ships.
  frigate freightr patrol)

# The pictures each model imports (rules of data/cockpit, read before these).
if(NOT COCKPIT_OUTPUTS)
  message(FATAL_ERROR "the cockpit's screen pictures must be declared before the models")
endif()
set(MODEL_PICTURES_gyrfin ${COCKPIT_OUTPUTS})

foreach(m ${GYRFIN_MODELS})
  add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/${m}.pak
    COMMAND $<TARGET_FILE:pakbuild> --pictures ${GYRFIN_GAME_DIR} ${MODEL_SRC}/${m}.txt ${GYRFIN_GAME_DIR}/${m}.pak
    DEPENDS pakbuild ${MODEL_SRC}/${m}.txt ${MODEL_INCLUDES} ${MODEL_PICTURES_${m}})
  list(APPEND GYRFIN_DATA_OUTPUTS ${GYRFIN_GAME_DIR}/${m}.pak)
endforeach()
