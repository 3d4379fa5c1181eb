// Resource ids of the shared resource library common_res.dll. The ids are the ones documents
// and the program ask for; keep them as they are.
#pragma once

// ---- Effects (RT_RCDATA, GLFX1 text) ----
#define IDR_FX_BLUR 202       // separable Gaussian blur of the particle glow
#define IDR_FX_PARTICLES 230  // particle sprites and their glow
#define IDR_FX_WATER 90       // the water effect
#define IDR_FX_GENERATOR 236  // particle generators: mask passes and their composition
#define IDR_FX_BACKGROUND_COPY 75  // the background shifted into the mask
#define IDR_FX_LIGHT 76            // pulsing light
#define IDR_FX_WAVES 77            // waves along a direction
#define IDR_FX_PATTERN_BRUSH 78    // a pattern image tiled into the mask
#define IDR_FX_UNDERWATER 88       // the underwater sway
#define IDR_FX_LIGHT_BLEND 190     // a light colour in one of five blends
#define IDR_FX_SPRITE_GLOW 233     // sprites drawn into their glow target and the glow composed
#define IDR_FX_SPRITES 234         // sprites drawn through an effect: common, add, screen
#define IDR_FX_MOVE 91             // the masked part shifted along a direction
#define IDR_FX_EXPAND 102          // the masked part pushed out from a centre or pulled in
#define IDR_FX_RADIAL_WAVE 103     // circular ripples about a centre
#define IDR_FX_FIRE 92             // flames over a grid: Main, and AsEffect for the flame layer
#define IDR_FX_WATERFALL 240       // falling water over a grid: Noise and ColorWaves (ours)
#define IDR_FX_ROTATION 241        // the masked part turned about a centre along an ellipse (ours)
#define IDR_FX_BEND 242            // the masked part twisted about a centre (ours)
#define IDR_FX_PERSPECTIVE 260     // the masked part tilted about a line, in perspective (ours)
#define IDR_FX_STRETCH 261         // the masked part stretched across a line (ours)
#define IDR_FX_CORVANE_LINEAR 262  // ripples displacing the masked part along a direction (ours)
#define IDR_FX_CORVANE_RADIAL 263  // rings running out from a centre displacing the masked part (ours)
#define IDR_FX_CORVANE_VORTICAL 264  // the masked part turned to and fro on ellipses about a centre (ours)
#define IDR_FX_CLOUDS 265          // clouds drifting on a plane in perspective (ours)
#define IDR_FX_DAY_NIGHT 266       // the masked part turned from day to night (ours)
#define IDR_FX_GLOW_COMPOSE 250    // generator sprites and glows kept at their brightest, composed over the slide (ours)

// ---- Pictures ("DDS", PNG bytes) ----
#define IDR_PIC_SOFT_DISC 231  // particle sprite: soft round disc, 64 x 64 RGBA
#define IDR_PIC_SPARK 232      // particle sprite: spark, 64 x 64 RGBA
#define IDR_PIC_WATER_BUMP 89  // water: tiling slope map, 128 x 128 RGBA
#define IDR_PIC_FIRE_NOISE 8     // fire: tiling grey turbulence, 256 x 256 RGBA
#define IDR_PIC_FIRE_PATTERN 93  // fire: flame envelope in alpha, bright at the bottom, 128 x 256 RGBA
#define IDR_PIC_CLOUDS 270       // clouds: tiling grey cloud thickness over clear sky, 256 x 256 RGBA (ours)
#define IDR_PIC_LIGHT_SHAFT 243  // sprite: a shaft of light, soft across, fading downwards, 64 x 256 RGBA (ours)
#define IDR_PIC_TWINKLE 244      // sprite: a twinkle with four long and four short rays, 64 x 64 RGBA (ours)
#define IDR_PIC_RAIN_DROP 245    // sprite: a falling drop's streak, bright head below a faint tail, 8 x 64 RGBA (ours)
#define IDR_PIC_AUTUMN_LEAF 246  // sprite: an autumn leaf along the diagonal, 64 x 64 RGBA (ours)

// ---- Meshes ("DDS", text X) ----
#define IDR_MESH_BUTTERFLY_BODY 68  // butterfly body, head along +z
#define IDR_MESH_BUTTERFLY_WING 69  // one butterfly wing, hinge on the z axis
#define IDR_MESH_CLOCK 70           // clock face and hands: a flat square in the XZ plane
