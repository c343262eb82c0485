// Materials and shaders: property lookup, keyword variants, LOD sub-programs,
// broken shaders; command buffers with temporaries.
#include "engine/core/log.h"
#include "engine/render/draw.h"
#include "engine/core/render_settings.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

using MaterialsTest = RenderTest;

// Draws `material` on a centred cube and reads the centre pixel.
Rgba32 centreWith(MaterialPtr material) {
  auto target = std::make_shared<RenderTexture>(16, 16, 16);
  GameObject* go = GameObject::create("Cam");
  go->transform()->setPosition({0, 0, -5});
  auto* cam = go->addComponent<Camera>();
  cam->setTargetTexture(target);
  GameObject* cube = GameObject::create("Cube");
  cube->addComponent<MeshFilter>()->sharedMesh = Mesh::cube();
  cube->addComponent<MeshRenderer>()->setSharedMaterial(std::move(material));
  RenderPipeline::current().render();
  // The camera and cube go at once, so a test that calls this several times has one of each per
  // render. The pixels are still readable because the local shared pointer keeps the target after
  // its camera is gone.
  destroyImmediate(go);
  destroyImmediate(cube);
  return target->readPixels().at(8, 8);
}

TEST(ShaderIds, AreStablePerNameAcrossEngines) {
  int a = 0;
  {
    // The id is taken in one engine and compared in another after the first is destroyed, so the
    // name table has to outlive any engine. An id kept across a restart would otherwise point at
    // another name.
    Engine e;
    a = Shader::propertyToID("_SomeProperty");
  }
  Engine e;
  EXPECT_EQ(Shader::propertyToID("_SomeProperty"), a);
  EXPECT_NE(Shader::propertyToID("_Other"), a);
  EXPECT_EQ(Shader::propertyName(a), "_SomeProperty");
}

TEST(MaterialValues, OwnThenGlobalThenZeroWithoutAGpu) {
  Engine e;
  int id = Shader::propertyToID("_Tint");
  auto m = Material::create(Shader::find("Unlit"));
  // Nothing has set _Tint yet, on the material or globally, so the lookup ends at zero. The global
  // set next is seen by this already created material, because the fallback is resolved when the
  // value is read.
  EXPECT_EQ(m->getVector(id), (Vector4{}));
  Shader::setGlobalVector(id, {1, 2, 3, 4});
  EXPECT_EQ(m->getVector(id), (Vector4{1, 2, 3, 4}));
  m->setVector(id, {5, 6, 7, 8});
  EXPECT_EQ(m->getVector(id), (Vector4{5, 6, 7, 8}));
  auto c = m->copy();
  // The original changes after the copy was taken: with shared storage the copy would read zero
  // here too.
  m->setVector(id, {0, 0, 0, 0});
  EXPECT_EQ(c->getVector(id), (Vector4{5, 6, 7, 8})) << "a copy keeps its own values";
  EXPECT_EQ(m->renderQueue(), 2000);
  m->setRenderQueue(3100);
  EXPECT_EQ(m->renderQueue(), 3100);
  // The material and its copy count separately. destroy() lowers the count at once, although the
  // pointer to the destroyed material is still held.
  EXPECT_EQ(GpuResources::live(GpuKind::Material), 2);
  m->destroy();
  EXPECT_EQ(GpuResources::live(GpuKind::Material), 1);
}

TEST_F(MaterialsTest, MaterialColourWinsOverTheGlobal) {
  Shader::setGlobalColor(Shader::propertyToID("_Color"), {0, 1, 0, 1});
  // This material never sets _Color, so the global green shows through; the second one carries its
  // own red while the same global is still set.
  auto plain = Material::create(Shader::find("Unlit"));
  EXPECT_PIXEL_AT(centreWith(plain), (Rgba32{0, 255, 0, 255}));
  EXPECT_PIXEL_AT(centreWith(unlit({1, 0, 0, 1})), kRed);
}

TEST_F(MaterialsTest, KeywordsPickTheVariantAndLodPicksTheSubProgram) {
  // No light is in the scene, so white times the ambient 0.2 is all that is left: 0.2 * 255 = 51.
  RenderPipeline::current().ambientLight = {0.2f, 0.2f, 0.2f, 1};
  auto lit = Material::create(Shader::find("Lit"));
  lit->setColor("_Color", {1, 1, 1, 1});
  EXPECT_PIXEL_AT(centreWith(lit), (Rgba32{51, 51, 51, 255}));  // ambient only

  // The baked variant reads the lightmap instead.
  LightmapSettings::lightmaps() = {{Texture2D::solid({0, 128, 255, 255}), nullptr, nullptr}};
  lit->enableKeyword("LIGHTMAP_ON");
  lit->setTexture("_LightmapTex", LightmapSettings::lightmaps()[0].lightmapColor);
  lit->setVector(Shader::propertyToID("_LightmapST"), {1, 1, 0, 0});
  EXPECT_PIXEL_AT(centreWith(lit), (Rgba32{0, 128, 255, 255}));
  lit->disableKeyword("LIGHTMAP_ON");
  // The texture and _LightmapST set above stay on the material when its keyword goes, so the
  // global keyword alone is enough to bring the baked result back.
  Shader::enableKeyword("LIGHTMAP_ON");  // a global keyword does the same
  EXPECT_PIXEL_AT(centreWith(lit), (Rgba32{0, 128, 255, 255}));
  Shader::disableKeyword("LIGHTMAP_ON");

  // Full white instead of 51 shows that the ambient term is no longer applied. The limit of -1
  // below rules out the LOD 0 program as well, and the pixel keeps the camera's black background.
  Shader::setGlobalMaximumLOD(0);  // the colour-only program
  EXPECT_PIXEL_AT(centreWith(lit), (Rgba32{255, 255, 255, 255}));
  Shader::setGlobalMaximumLOD(-1);  // nothing left: not drawn
  EXPECT_PIXEL_AT(centreWith(lit), (Rgba32{0, 0, 0, 255}));
}

TEST_F(MaterialsTest, RenderersWithALightmapIndexDrawBaked) {
  addCamera();
  LightmapSettings::lightmaps() = {{Texture2D::solid({255, 128, 0, 255}), nullptr, nullptr}};
  auto lit = Material::create(Shader::find("Lit"));
  lit->setColor("_Color", {1, 1, 1, 1});
  MeshRenderer* r = addCube("Baked", {0, 0, 0}, lit);
  // Unlike the test above, no keyword or texture is set on the material by hand: the index into
  // the lightmap table is what selects the baked variant and its texture.
  r->lightmapIndex = 0;
  EXPECT_PIXEL(renderScreen(), 32, 32, (Rgba32{255, 128, 0, 255}));
  // The table has one entry, so index 3 must not be read from it. The white cube then shows the
  // grey of the ambient light, 64, instead of the lightmap's orange.
  r->lightmapIndex = 3;  // outside the table: realtime lighting
  EXPECT_PIXEL(renderScreen(), 32, 32, (Rgba32{64, 64, 64, 255}));
}

TEST_F(MaterialsTest, VectorArraysUploadUpToTheDeclaredLengthAndZeroTheRest) {
  // Draws entry _Pick.x of a four-entry array.
  Shader::addFiles({{"array.shader",
                     "shader Test/VectorArray\n"
                     "pass\n"
                     "glsl\n"
                     "#ifdef VERTEX\n"
                     "void main() { gl_Position = _MatrixVP * _ObjectToWorld * "
                     "vec4(a_Position, 1.0); }\n"
                     "#endif\n"
                     "#ifdef FRAGMENT\n"
                     "uniform vec4 _Entries[4];\n"
                     "uniform float _Pick;\n"
                     "out vec4 o_Color;\n"
                     "void main() { o_Color = _Entries[int(_Pick)] + vec4(0, 0, 0, 1); }\n"
                     "#endif\n"
                     "endglsl\n"}});
  const int entries = Shader::propertyToID("_Entries");
  // A new material for each pick means no values carry over in the material; what could carry over
  // is the array the previous draw left in the shader program. The entries have alpha 0 and the
  // shader adds 1, so the expected pixels are opaque.
  auto pick = [&](std::vector<Vector4> values, float index) {
    auto m = Material::create(Shader::find("Test/VectorArray"));
    m->setVectorArray(entries, std::move(values));
    m->setFloat("_Pick", index);
    return centreWith(m);
  };
  const std::vector<Vector4> colours{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}};
  EXPECT_PIXEL_AT(pick(colours, 1), (Rgba32{0, 255, 0, 255}));
  EXPECT_PIXEL_AT(pick(colours, 3), (Rgba32{255, 255, 0, 255}));
  // Longer than declared: the rest is dropped; shorter: the missing entries are zero,
  // not what the last draw with this shader left.
  auto longer = colours;
  // The fifth entry is white and has no slot in the four-entry array. Entry 2 must still read
  // blue.
  longer.push_back({1, 1, 1, 0});
  EXPECT_PIXEL_AT(pick(longer, 2), (Rgba32{0, 0, 255, 255}));
  // The draw before this one left yellow in entry 3, so black proves the missing entries were
  // overwritten. It also leaves red in entry 0, which is what the empty array below has to clear.
  EXPECT_PIXEL_AT(pick({{1, 0, 0, 0}}, 3), kBlack);
  EXPECT_PIXEL_AT(pick({}, 0), kBlack);

  auto m = Material::create(Shader::find("Test/VectorArray"));
  m->setVectorArray(entries, colours);
  EXPECT_EQ(m->getVectorArray(entries), colours);
  // Setting a vector replaces the array under the same id: entry 0 draws cyan and getVectorArray
  // comes back empty afterwards.
  m->setVector(entries, {0, 1, 1, 0});  // a plain vector is entry 0
  m->setFloat("_Pick", 0);
  EXPECT_PIXEL_AT(centreWith(m), (Rgba32{0, 255, 255, 255}));
  EXPECT_TRUE(m->getVectorArray(entries).empty());
}

TEST_F(MaterialsTest, ABrokenShaderNamesItsLineAndDrawsMagenta) {
  const std::string text =
      "shader Test/Broken\n"
      "pass\n"
      "glsl\n"
      "#ifdef VERTEX\n"
      "void main() { gl_Position = _MatrixVP * _ObjectToWorld * vec4(a_Position, 1.0); }\n"
      "#endif\n"
      "#ifdef FRAGMENT\n"
      "out vec4 o_Color;\n"
      "void main() { o_Color = undefinedThing; }\n"
      "#endif\n"
      "endglsl\n";
  Shader::addFiles({{"broken.shader", text}});
  LogCapture log;
  Rgba32 c = centreWith(Material::create(Shader::find("Test/Broken")));
  EXPECT_PIXEL_AT(c, (Rgba32{255, 0, 255, 255}));
  EXPECT_TRUE(log.contains("Shader error in 'broken.shader' at line 9")) << log.texts().at(0);

  // Nothing looks this shader up or draws it: a bad state line is reported while the file is being
  // added.
  Shader::addFiles({{"bad_state.shader", "shader Test/BadState\npass\nblend sideways\n"}});
  EXPECT_TRUE(log.contains("Shader error in 'bad_state.shader' at line 3"));
}

TEST_F(MaterialsTest, DestroyedAssetsDrawNothing) {
  addCamera();
  auto m = unlit({1, 0, 0, 1});
  MeshRenderer* r = addCube("Cube", {0, 0, 0}, m);
  auto mesh = r->getComponent<MeshFilter>()->sharedMesh;
  EXPECT_PIXEL(renderScreen(), 32, 32, kRed);
  // The filter still points at the destroyed mesh, so the renderer has to skip it rather than draw
  // with freed GPU data.
  mesh->destroy();
  EXPECT_PIXEL(renderScreen(), 32, 32, kClear);
  EXPECT_EQ(GpuResources::live(GpuKind::Mesh), 0);
  // A fresh mesh goes in first, so that the second empty frame can come only from the destroyed
  // material.
  r->getComponent<MeshFilter>()->sharedMesh = Mesh::cube();
  m->destroy();
  EXPECT_PIXEL(renderScreen(), 32, 32, kClear);
}

TEST_F(MaterialsTest, CommandBuffersRecordAndHoldTemporariesAsGlobals) {
  int tempId = Shader::propertyToID("_HeldTemp");
  auto cmd = CommandBufferPool::get("test");
  cmd->getTemporaryRT(tempId, 8, 8);
  cmd->setRenderTarget(RenderTargetId::temporary(tempId));
  cmd->clearRenderTarget(false, true, {1, 0, 0, 1});
  auto out = std::make_shared<RenderTexture>(8, 8);
  auto reader = Material::create(Shader::find("Hidden/BlitCopy"));
  // The blit's source is a plain texture; the material samples the held temporary.
  cmd->blit(RenderTargetId(out), RenderTargetId(out), nullptr);
  // Four calls gave four commands: get the temporary, set the target, clear, blit. Nothing has run
  // yet, which is why the commands can be inspected before a context exists.
  ASSERT_EQ(cmd->commands().size(), 4u);
  EXPECT_EQ(cmd->commands()[0].type, RenderCommand::Type::GetTemporary);
  EXPECT_EQ(cmd->commands()[1].target.kind, RenderTargetId::Kind::Temporary);

  RenderContext ctx;
  ctx.executeCommandBuffer(*cmd);
  // Executing the buffer publishes the temporary as a global texture under its own id, and it
  // stays held after the execution ends.
  TexturePtr held = Shader::getGlobalTexture(tempId);
  ASSERT_TRUE(held);
  blit(held, out);
  EXPECT_PIXEL(out->readPixels(), 3, 3, kRed);

  // The old commands are dropped first; otherwise the second execution would request the temporary
  // again before releasing it.
  cmd->clear();
  cmd->releaseTemporaryRT(tempId);
  ctx.executeCommandBuffer(*cmd);
  EXPECT_FALSE(Shader::getGlobalTexture(tempId)) << "released: no longer a global";
  EXPECT_EQ(RenderTexture::temporaryStats().inUse, 0);
  CommandBufferPool::release(cmd);
  // The second release of the same buffer must be ignored. If it were pooled twice, two later
  // callers of get() could record into one buffer.
  CommandBufferPool::release(cmd);
  EXPECT_EQ(CommandBufferPool::freeCount(), 1);
  EXPECT_EQ(CommandBufferPool::get("again"), cmd);
}

}  // namespace
}  // namespace rendertest
