// The featured scenes of the show, one class each, every one a short
// description of its row of the template (scenes/featured.h) plus what it
// adds: music-driven shader parameters, a beating sprite, filled letters.
// Each lives in its own file, scene_<name>.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/music_fx.h"
#include "scenes/featured.h"
#include "shader/shader_scene.h"

// "FOCUS THAT LENS": the orb with a robot head added in light.
class OrbScene : public Scene {
  public:
    OrbScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    FeaturedParts parts;
};

// The greetings, word by word, beside a heart that beats every two beats.
class OrbCellsScene : public Scene {
  public:
    OrbCellsScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    FeaturedParts parts;
    bool tall = false;  // the 13-line greetings were chosen over the 7-line ones
};

// "SIGNALON", one letter per beat in the filled font, over an ear in light.
class WireScene : public Scene {
  public:
    WireScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    // Draws letter i of the word into the text layer.
    void BuildText(int i);
    FeaturedParts parts;
    Layer textLayer;  // the letter in the font's own colours
    Layer filled;     // the letter filled with the material
    int lastLetter = -1;
    std::vector<uint8_t> font;  // RGBA font sheet
    int fontW = 0, fontH = 0;
};

// "STILL IT OPENS": one iris ring per upcoming pluck of the music.
class IrisScene : public Scene {
  public:
    IrisScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    // Writes the notes of the music around scene time t into the shader's
    // parameters.
    void FeedNotes(float t);
    FeaturedParts parts;
};

// "POKE IT AWAKE": a hand reaches into the turning lattice.
class HexlatScene : public Scene {
  public:
    HexlatScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    FeaturedParts parts;
};

// "DIG TILL IT BLOOMS": a plant beside the flight through the bores that
// grows with every lead note.
class HiveScene : public Scene {
  public:
    HiveScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    // The plant's zoom: 5 % more per tag-0 lead note since the scene began,
    // and a twitch as each note starts.
    static float PlantScale(double showStart, float t);
    FeaturedParts parts;
};

// "DID I MENTION TEXTMODE?": a cyber plant beside the tumbling crystals.
class InversionScene : public Scene {
  public:
    InversionScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    FeaturedParts parts;
};

// "RUN FLAT OUT": a horse beside the icy tunnel, over the lanes of the plucks.
class CryoScene : public Scene {
  public:
    CryoScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    FeaturedParts parts;
    NoteStrips strips;  // the Serum3 plucks, one column per pitch
    Layer stripsLayer;
};

// "NOTHING GETS PAST THE EYE": plates light up in the ring tunnel ahead as
// the plucks play.
class HoneyScene : public Scene {
  public:
    HoneyScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    // Writes the plucks of the last 3.6 s at scene time t into the shader's
    // parameters, newest first.
    void FeedNotes(float t);
    FeaturedParts parts;
};

// Four hands rise into the conduit two beats apart; its light takes the
// colour of the newest note of the pad, whose lanes lie behind the hands.
class ConduitScene : public Scene {
  public:
    ConduitScene();
    void InitScene() override;
    void Render(float t) override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    // Writes the light colour for scene time t into the shader's parameters.
    void FeedLight(float t);
    FeaturedParts parts;
    NoteStrips strips;  // the Serum32 notes, one band per pitch
    Layer stripsLayer;
};

// "SKIN ON STEEL": a sphere of Voronoi cells whose cells facing the camera
// light up with the lead notes, and a cyber girl floating in from the
// bottom-right corner.
class CellsurfScene : public Scene {
  public:
    CellsurfScene();
    void InitScene() override;
    void Render(float t) override;
    const char* PrewarmLabel() const override { return "voronoi volume"; }
    // Fills the Voronoi volumes while the loading screen shows.
    void Prewarm() override;
    void SetDetail(int d) override { parts.SetDetail(d); }
    void SetNeed(const uint8_t* m) override { parts.SetNeed(m); }
    // Writes the cells the lead notes of the last 2.25 s light, and the
    // music flag and note pulse, into the shader's parameters.
    void FeedKnurls(float t);
    FeaturedParts parts;
};

// "DO NOT RUDO VARE RADOZIZIZE": a brain beside the path-traced shaft, whose
// picture settles over frames.
class CombScene : public Scene {
  public:
    CombScene();
    void InitScene() override;
    void Render(float t) override;
    // The path tracer always renders every dot at full detail: the picture
    // it refines over frames must not skip any.
    FeaturedParts parts;
};
