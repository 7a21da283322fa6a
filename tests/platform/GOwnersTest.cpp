// The GLib owners' own promises: a weak pointer empties when its object goes, release()
// hands the one reference over, and adoptGVariant() takes a floating variant and a full
// reference alike (the sanitizer build sees a reference too many or too few).
#include <glib-object.h>

#include <gtest/gtest.h>

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"

TEST(GOwners, AWeakPointerLocksWhileItsObjectLivesAndReleaseHandsTheReferenceOver)
{
    plat::GRef<GObject> object = plat::adoptGRef(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    plat::GWeakPtr<GObject> weak(object.get());
    EXPECT_EQ(weak.lock().get(), object.get());

    GObject* released = object.release();
    EXPECT_FALSE(object);
    EXPECT_EQ(weak.lock().get(), released);
    plat::adoptGRef(released).reset();  // the last reference: the object goes
    EXPECT_FALSE(weak.lock());

    plat::GWeakPtr<GObject> none;
    EXPECT_FALSE(none.lock());
}

TEST(GOwners, AdoptGVariantTakesAFloatingVariantAndAFullReferenceAlike)
{
    plat::GUniquePtr<GVariant> tuple = plat::adoptGVariant(g_variant_new("(is)", 7, "seven"));
    ASSERT_TRUE(tuple);
    EXPECT_FALSE(g_variant_is_floating(tuple.get()));

    plat::GUniquePtr<GVariant> child = plat::adoptGVariant(g_variant_get_child_value(tuple.get(), 1));
    EXPECT_STREQ(g_variant_get_string(child.get(), nullptr), "seven");
    tuple.reset();  // the child holds its own reference
    EXPECT_STREQ(g_variant_get_string(child.get(), nullptr), "seven");

    EXPECT_FALSE(plat::adoptGVariant(nullptr));
}
